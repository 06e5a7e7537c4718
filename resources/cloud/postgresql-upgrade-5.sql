-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 4 to version 5, which closes what one user
-- could do to another by going around the client:
-- - every function searches the schema, then pg_temp last (a temporary table stood in for
--   ours inside functions that run as the owner), users create nothing in the schema, and
--   nobody makes temporary objects in the database;
-- - a record lists a blob only when its writer uploaded it or its zone lists it already
--   (knowing a hash was enough to read another user's blob), and nobody lists the blobs;
-- - in the public zone a record references only records of its own creator, and the query
--   by reference (a gallery's photos) keeps only those;
-- - a zone's sequence advances only through vt_take_sequence (a writer could end it);
-- - public records and the user directory are read one by one, never listed;
-- - change notifications go to each user's own channel.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-5.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 4 THEN
    RAISE EXCEPTION 'this store is not at schema version 4';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

CREATE TABLE IF NOT EXISTS asset_uploaders (hash text NOT NULL, uploader text NOT NULL, PRIMARY KEY (hash, uploader));
ALTER TABLE asset_uploaders ENABLE ROW LEVEL SECURITY;
ALTER TABLE asset_uploaders FORCE ROW LEVEL SECURITY;
-- Whoever wrote a record that lists a blob had it in hand then.
INSERT INTO asset_uploaders (hash, uploader)
  SELECT ra.hash, w.uploader FROM record_assets ra JOIN records r ON r.zone = ra.zone AND r.name = ra.name,
    LATERAL (VALUES (r.creator), (r.modifier)) w(uploader)
  WHERE EXISTS (SELECT 1 FROM assets a WHERE a.hash = ra.hash)
  ON CONFLICT DO NOTHING;

CREATE OR REPLACE FUNCTION vt_is_public(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 1) $$;

-- A plain SELECT lists the public zone's records only to their creator: others read one by
-- its ID or by a reference to it, through the functions below.
CREATE OR REPLACE FUNCTION vt_can_read_row(z bigint, record_creator text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_can_read(z) AND (record_creator = vt_user_record(session_user::text) OR NOT vt_is_public(z)) $$;

-- The rows beside a record are read as the record is.
CREATE OR REPLACE FUNCTION vt_can_read_record(z bigint, record_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM records WHERE zone = z AND name = record_name AND vt_can_read_row(zone, creator)) $$;

-- In the public zone a record points only at records of its own creator, so nobody adds
-- photos to another user's gallery. A target not (yet) stored is let through: the query by
-- reference keeps only records of the target's creator.
CREATE OR REPLACE FUNCTION vt_may_reference(z bigint, record_name text, target_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT NOT vt_is_public(z)
      OR NOT EXISTS (SELECT 1 FROM records t WHERE t.zone = z AND t.name = target_name
                     AND t.creator IS DISTINCT FROM (SELECT r.creator FROM records r WHERE r.zone = z AND r.name = record_name)) $$;

-- A record lists a blob that its writer uploaded, or one its zone already lists.
CREATE OR REPLACE FUNCTION vt_may_list_asset(z bigint, content_hash text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = vt_user_record(session_user::text))
      OR EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash) $$;

-- One record by its ID, in any zone the caller reads.
CREATE OR REPLACE FUNCTION vt_fetch_record(z bigint, record_name text) RETURNS SETOF records LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT * FROM records WHERE zone = z AND name = record_name AND vt_can_read(z) $$;

-- The records of a type whose reference field points at a record of the zone (a gallery's
-- photos), after a position. In the public zone only those of the target's creator count.
CREATE OR REPLACE FUNCTION vt_query_by_reference(z bigint, record_type text, after_rid bigint, ref_field text, ref_target text)
  RETURNS SETOF records LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT r.* FROM record_references x JOIN records r ON r.zone = x.zone AND r.name = x.name
  WHERE x.zone = z AND vt_can_read(z) AND r.type = record_type AND r.rid > after_rid AND x.field = ref_field AND x.target = ref_target
    AND (NOT vt_is_public(z) OR r.creator = (SELECT t.creator FROM records t WHERE t.zone = z AND t.name = ref_target))
  ORDER BY r.rid $$;

-- The user directory answers one user at a time: by record name, exact e-mail or exact phone.
CREATE OR REPLACE FUNCTION vt_identity(user_record text) RETURNS TABLE (email text, given text, family text, phone text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE(i.email, ''), COALESCE(i.given, ''), COALESCE(i.family, ''), COALESCE(i.phone, '')
  FROM users u LEFT JOIN identities i ON i.record_name = u.record_name WHERE u.record_name = user_record $$;

CREATE OR REPLACE FUNCTION vt_identity_by_email(address text) RETURNS text LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT record_name FROM identities WHERE address <> '' AND lower(email) = lower(address) ORDER BY record_name LIMIT 1 $$;

CREATE OR REPLACE FUNCTION vt_identity_by_phone(number text) RETURNS text LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT record_name FROM identities WHERE number <> '' AND phone = number ORDER BY record_name LIMIT 1 $$;

-- Records a zone change for the database change lists and signals it when the transaction
-- commits, on the channel of each user who reads the zone (its owner and accepted
-- participants; for the public zone, the writer alone). Not for users: they call
-- vt_note_zone_changed.
CREATE OR REPLACE FUNCTION vt_record_zone_change(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  -- Writers of change numbers take turns until they commit, so a reader never sees a
  -- number while a smaller one is still to come.
  PERFORM pg_advisory_xact_lock(hashtext(current_schema() || '.db_changes'));
  INSERT INTO db_changes (scope, owner, name, deleted) SELECT scope, owner, name, is_deleted FROM zones WHERE id = z
    ON CONFLICT (scope, owner, name) DO UPDATE SET id = nextval(pg_get_serial_sequence('db_changes', 'id')), deleted = EXCLUDED.deleted;
  PERFORM pg_notify(current_schema() || '_changes_' || reader, '') FROM (
    SELECT owner AS reader FROM zones WHERE id = z AND scope = 2
    UNION SELECT member FROM share_participants WHERE zone = z AND acceptance = 2
    UNION SELECT vt_user_record(session_user::text) WHERE vt_is_public(z)) readers;
END $$;

CREATE OR REPLACE FUNCTION vt_leave(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_user_record(session_user::text);
BEGIN
  UPDATE share_participants SET acceptance = 3 WHERE zone = z AND member = me;
  IF NOT FOUND THEN RETURN false; END IF;
  INSERT INTO shared_zone_removals (member, owner, name) SELECT me, owner, name FROM zones WHERE id = z;
  PERFORM pg_notify(current_schema() || '_changes_' || owner, '') FROM zones WHERE id = z;
  RETURN true;
END $$;

-- A writer takes `how_many` sequence numbers of a zone and gets the first. The zone row stays
-- locked until the writer commits, so two writers never take the same number and a reader
-- never sees a number while a smaller one is still to come. count 0 only takes the lock.
-- Users cannot UPDATE the sequence themselves: a writer could otherwise end a zone's numbers.
CREATE OR REPLACE FUNCTION vt_take_sequence(z bigint, how_many bigint) RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  first_taken bigint;
BEGIN
  IF NOT vt_can_write(z) THEN
    RAISE EXCEPTION 'no write access to zone %', z USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- Far more than one request writes, far less than would end the numbers.
  IF how_many IS NULL OR how_many < 0 OR how_many > 1000000 THEN
    RAISE EXCEPTION 'cannot take % sequence numbers', how_many USING ERRCODE = 'invalid_parameter_value';
  END IF;
  UPDATE zones SET seq = seq + how_many WHERE id = z RETURNING seq - how_many + 1 INTO first_taken;
  RETURN first_taken;
END $$;

-- The content must hash to the name it is stored under, so that nobody can plant other
-- bytes under the hash of someone else's file. False when it does not.
CREATE OR REPLACE FUNCTION vt_asset_finish(o oid, content_hash text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  written bigint;
BEGIN
  SELECT size INTO written FROM asset_uploads WHERE object = o AND uploader = session_user FOR UPDATE;
  IF written IS NULL THEN
    RAISE EXCEPTION 'no such upload' USING ERRCODE = 'insufficient_privilege';
  END IF;
  DELETE FROM asset_uploads WHERE object = o;
  IF encode(sha256(lo_get(o)), 'hex') <> content_hash THEN
    PERFORM lo_unlink(o);
    RETURN false;
  END IF;
  INSERT INTO assets (hash, object, size, unused_since) VALUES (content_hash, o, written, extract(epoch FROM now()))
    ON CONFLICT (hash) DO NOTHING;
  IF NOT FOUND THEN PERFORM lo_unlink(o); END IF;
  -- The uploader proved he holds the bytes: his records may list them now.
  INSERT INTO asset_uploaders (hash, uploader) VALUES (content_hash, vt_user_record(session_user::text)) ON CONFLICT DO NOTHING;
  RETURN true;
END $$;

-- Whether the caller need not upload a blob again: it is stored, and he uploaded it or the
-- zone (when given, and readable to him) lists it already.
CREATE OR REPLACE FUNCTION vt_asset_known(z bigint, content_hash text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM assets WHERE hash = content_hash)
     AND (EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = vt_user_record(session_user::text))
          OR (z IS NOT NULL AND vt_can_read(z) AND EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash))) $$;

-- Blobs no record has used for the given time go, and so do abandoned uploads.
CREATE OR REPLACE FUNCTION vt_sweep_assets(lifetime double precision) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  stamp double precision := extract(epoch FROM now());
  gone record;
BEGIN
  UPDATE assets SET unused_since = stamp WHERE unused_since IS NULL AND hash NOT IN (SELECT hash FROM record_assets);
  UPDATE assets SET unused_since = NULL WHERE unused_since IS NOT NULL AND hash IN (SELECT hash FROM record_assets);
  FOR gone IN DELETE FROM assets WHERE unused_since IS NOT NULL AND unused_since <= stamp - lifetime RETURNING object, hash LOOP
    PERFORM lo_unlink(gone.object);
    DELETE FROM asset_uploaders WHERE hash = gone.hash;
  END LOOP;
  FOR gone IN DELETE FROM asset_uploads WHERE started <= stamp - lifetime RETURNING object LOOP
    PERFORM lo_unlink(gone.object);
  END LOOP;
END $$;

-- A user who lost a shared zone hears of it on his own channel.
CREATE OR REPLACE FUNCTION vt_notify_removal() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_notify(TG_TABLE_SCHEMA || '_changes_' || NEW.member, '');
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS shared_zone_removals_notify ON shared_zone_removals;
CREATE TRIGGER shared_zone_removals_notify AFTER INSERT ON shared_zone_removals FOR EACH ROW EXECUTE FUNCTION vt_notify_removal();

-- The functions kept from version 4 searched pg_temp first for tables.
DO $$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace LOOP
    EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', f, current_schema());
  END LOOP;
END $$;

DROP POLICY IF EXISTS everyone_reads ON users;
DROP POLICY IF EXISTS reads_own ON users;
CREATE POLICY reads_own ON users FOR SELECT USING (record_name = (SELECT vt_me()));
DROP POLICY IF EXISTS everyone_reads ON identities;
DROP POLICY IF EXISTS reads_own ON identities;
CREATE POLICY reads_own ON identities FOR SELECT USING (record_name = (SELECT vt_me()));

DROP POLICY IF EXISTS writers_advance ON zones;
DROP POLICY IF EXISTS owner_updates ON zones;
CREATE POLICY owner_updates ON zones FOR UPDATE USING (scope = 2 AND owner = (SELECT vt_me()))
  WITH CHECK (scope = 2 AND owner = (SELECT vt_me()));

DROP POLICY readers ON records;
CREATE POLICY readers ON records FOR SELECT USING (vt_can_read_row(zone, creator));

DROP POLICY readers ON record_assets;
DROP POLICY record_writers_insert ON record_assets;
CREATE POLICY readers ON record_assets FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_assets FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_list_asset(zone, hash));

DROP POLICY readers ON record_refs;
DROP POLICY record_writers_insert ON record_refs;
CREATE POLICY readers ON record_refs FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_refs FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));

DROP POLICY readers ON record_references;
DROP POLICY record_writers_insert ON record_references;
DROP POLICY record_writers_update ON record_references;
CREATE POLICY readers ON record_references FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_references FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));
CREATE POLICY record_writers_update ON record_references FOR UPDATE USING (vt_may_change_record(zone, name))
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));

DROP POLICY IF EXISTS everyone_reads ON assets;
REVOKE SELECT ON assets FROM vantrel_app;

REVOKE UPDATE ON zones FROM vantrel_app;
GRANT UPDATE (share) ON zones TO vantrel_app;

DO $$
BEGIN
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC, vantrel_app, vantrel_gallery', current_schema());
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %I TO vantrel_app', current_schema());
END $$;
REVOKE EXECUTE ON FUNCTION vt_record_zone_change(bigint, integer) FROM vantrel_app;

-- The gallery web server reads public records through the functions, and lists nothing.
REVOKE SELECT ON records, record_references FROM vantrel_gallery;
GRANT EXECUTE ON FUNCTION vt_fetch_record(bigint, text), vt_query_by_reference(bigint, text, bigint, text, text) TO vantrel_gallery;

UPDATE schema_version SET version = 5;
