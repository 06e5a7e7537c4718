-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 5 to version 6, which closes what a valid
-- user could still do to others through the rows and functions he may use:
-- - a directory entry's e-mail and phone belong to one user: an address another user holds
--   cannot be taken, and SET ROLE to the group role gives no identity of its own (policies
--   and functions all name the caller by the login role);
-- - only the participant accepts a share; the owner invites, changes permission and removes;
-- - only the owner deletes a zone, and the deletion is recorded when the zone really goes;
-- - a record's zone, name, creator and creation stay as written; a record goes only through
--   vt_delete_record, which leaves its tombstone;
-- - nobody holds a table lock that stops others: users write through column grants and
--   functions (no table-level UPDATE or DELETE), the store's own locks wait for a holder
--   that keeps its transaction open past the store's bound only until that session is ended,
--   and ids come from their sequences alone;
-- - vt_may_list_asset answers only for zones the caller reads;
-- - the asset sweep keeps the store's blob lifetime whatever a caller asks, and never waits;
-- - a record's size, a user's zones and open uploads, and a blob's size are bounded;
-- - the directory answers by record name only about the caller, the people of his shares and
--   those he found by an exact address or number; he invites only people he may see there.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-6.sql
-- The functions end the sessions that hold the store's locks too long, so the schema's owner
-- must be a superuser or a member of pg_signal_backend and pg_read_all_stats.

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 5 THEN
    RAISE EXCEPTION 'this store is not at schema version 5';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- one identity: the login role

CREATE OR REPLACE FUNCTION vt_me() RETURNS text LANGUAGE sql STABLE SET search_path FROM CURRENT AS $$
  SELECT vt_user_record(session_user::text) $$;
DROP POLICY IF EXISTS registers_self ON users;
CREATE POLICY registers_self ON users FOR INSERT WITH CHECK (record_name = (SELECT vt_me()) AND name = session_user);

-- Entries made under a group role's name (SET ROLE) belong to nobody.
DELETE FROM identities WHERE record_name IN (SELECT vt_user_record(rolname::text) FROM pg_roles WHERE NOT rolcanlogin);
DELETE FROM users WHERE record_name IN (SELECT vt_user_record(rolname::text) FROM pg_roles WHERE NOT rolcanlogin);

-- ---- the directory: each address and number has one holder

-- Nobody can tell who held a contested address first, so none of its holders keeps it; each
-- claims it again when his client next starts, and the first claim wins.
UPDATE identities i SET email = '' WHERE email <> '' AND EXISTS (
  SELECT 1 FROM identities o WHERE o.record_name <> i.record_name AND lower(o.email) = lower(i.email));
UPDATE identities i SET phone = '' WHERE phone <> '' AND EXISTS (
  SELECT 1 FROM identities o WHERE o.record_name <> i.record_name AND o.phone = i.phone);
CREATE UNIQUE INDEX IF NOT EXISTS identities_email_held ON identities (lower(email)) WHERE email <> '';
CREATE UNIQUE INDEX IF NOT EXISTS identities_phone_held ON identities (phone) WHERE phone <> '';

-- Claims the caller's directory entry: a NULL e-mail keeps what the directory knows. An address
-- or number another user holds stays his (the entry gets none), and a phone number is kept in
-- its normalized form (digits after an optional "+") or not at all.
CREATE OR REPLACE FUNCTION vt_enter_directory(address text, given_name text, family_name text, number text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_user_record(session_user::text);
BEGIN
  IF address IS NULL THEN
    INSERT INTO identities (record_name, email, given, family) VALUES (me, '', '', '') ON CONFLICT DO NOTHING;
    RETURN;
  END IF;
  IF EXISTS (SELECT 1 FROM identities WHERE record_name <> me AND email <> '' AND lower(email) = lower(address)) THEN
    address := '';
  END IF;
  IF number IS NULL OR number !~ '^\+?[0-9]+$'
     OR EXISTS (SELECT 1 FROM identities WHERE record_name <> me AND phone <> '' AND phone = number) THEN
    number := '';
  END IF;
  INSERT INTO identities (record_name, email, given, family, phone)
    VALUES (me, address, COALESCE(given_name, ''), COALESCE(family_name, ''), number)
    ON CONFLICT (record_name) DO UPDATE SET email = EXCLUDED.email, given = EXCLUDED.given, family = EXCLUDED.family,
      phone = EXCLUDED.phone;
END $$;

-- ---- the directory: by record name only for those who know the user

-- Whom each user found by an exact address or number (vt_identity_by_email, _by_phone).
CREATE TABLE IF NOT EXISTS directory_finds (finder text NOT NULL, found text NOT NULL, PRIMARY KEY (finder, found));
ALTER TABLE directory_finds ENABLE ROW LEVEL SECURITY;
ALTER TABLE directory_finds FORCE ROW LEVEL SECURITY;

-- Whom the caller may see in the directory by record name: himself, whoever he found by an
-- exact address or number, and the people of a zone he owns, was invited to or presents the
-- invitation of (its owner and participants, invited or accepted). Record names follow from
-- login names, which every user can list, so a name alone opens nothing.
CREATE OR REPLACE FUNCTION vt_knows_user(user_record text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT user_record = vt_user_record(session_user::text)
      OR EXISTS (SELECT 1 FROM directory_finds WHERE finder = vt_user_record(session_user::text) AND found = user_record)
      OR EXISTS (SELECT 1 FROM (SELECT id AS zone FROM zones WHERE scope = 2 AND owner = vt_user_record(session_user::text)
                                UNION SELECT zone FROM share_participants WHERE member = vt_user_record(session_user::text)
                                UNION SELECT vt_presented_zone()) mine
                 WHERE EXISTS (SELECT 1 FROM zones z WHERE z.id = mine.zone AND z.scope = 2 AND z.owner = user_record)
                    OR EXISTS (SELECT 1 FROM share_participants p WHERE p.zone = mine.zone AND p.member = user_record)) $$;

-- The user directory answers one user at a time: by record name to those who know him, by
-- exact e-mail or exact phone to anyone, who then knows him.
CREATE OR REPLACE FUNCTION vt_identity(user_record text) RETURNS TABLE (email text, given text, family text, phone text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE(i.email, ''), COALESCE(i.given, ''), COALESCE(i.family, ''), COALESCE(i.phone, '')
  FROM users u LEFT JOIN identities i ON i.record_name = u.record_name WHERE u.record_name = user_record AND vt_knows_user(user_record) $$;

CREATE OR REPLACE FUNCTION vt_identity_by_email(address text) RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  holder text;
BEGIN
  SELECT record_name INTO holder FROM identities WHERE address <> '' AND lower(email) = lower(address) ORDER BY record_name LIMIT 1;
  IF holder IS NOT NULL THEN
    INSERT INTO directory_finds (finder, found) VALUES (vt_user_record(session_user::text), holder) ON CONFLICT DO NOTHING;
  END IF;
  RETURN holder;
END $$;

CREATE OR REPLACE FUNCTION vt_identity_by_phone(number text) RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  holder text;
BEGIN
  SELECT record_name INTO holder FROM identities WHERE number <> '' AND phone = number ORDER BY record_name LIMIT 1;
  IF holder IS NOT NULL THEN
    INSERT INTO directory_finds (finder, found) VALUES (vt_user_record(session_user::text), holder) ON CONFLICT DO NOTHING;
  END IF;
  RETURN holder;
END $$;

-- ---- store limits

-- What the administrator sets apart from the defaults the functions name (one row a limit).
CREATE TABLE IF NOT EXISTS store_limits (name text PRIMARY KEY, value double precision NOT NULL);
ALTER TABLE store_limits ENABLE ROW LEVEL SECURITY;
ALTER TABLE store_limits FORCE ROW LEVEL SECURITY;

CREATE OR REPLACE FUNCTION vt_limit(limit_name text, fallback double precision) RETURNS double precision LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT COALESCE((SELECT value FROM store_limits WHERE name = limit_name), fallback) $$;

-- The store's locks are held from a writer's first statement to its commit, which takes a
-- working client well under a second. A user session whose transaction is older than the
-- bound while holding one stops everyone else, so it is ended; never a superuser's.
CREATE OR REPLACE FUNCTION vt_end_if_overdue(holder integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
    WHERE a.pid = holder AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
      AND pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER')
      AND a.xact_start < clock_timestamp() - make_interval(secs => vt_limit('lock_hold_seconds', 30));
END $$;

-- How many one-second waits a writer makes for a store lock before it gives up: enough for an
-- overdue holder to be ended.
CREATE OR REPLACE FUNCTION vt_lock_waits() RETURNS integer LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT ceil(vt_limit('lock_hold_seconds', 30))::integer + 5 $$;

-- ---- the store's own locks

-- Records a zone change for the database change lists and signals it when the transaction
-- commits, on the channel of each user who reads the zone (its owner and accepted
-- participants; for the public zone, the writer alone). Not for users: they call
-- vt_note_zone_changed.
CREATE OR REPLACE FUNCTION vt_record_zone_change(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
DECLARE
  turn integer := hashtext(current_schema() || '.db_changes');
BEGIN
  -- Writers of change numbers take turns until they commit, so a reader never sees a
  -- number while a smaller one is still to come.
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    BEGIN
      PERFORM pg_advisory_xact_lock(turn, 1);
      EXIT;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM vt_end_if_overdue(l.pid) FROM pg_locks l
        WHERE l.locktype = 'advisory' AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())
          AND l.classid::bigint = (turn::bigint & 4294967295) AND l.objid::bigint = 1 AND l.objsubid = 2;
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
  INSERT INTO db_changes (scope, owner, name, deleted) SELECT scope, owner, name, is_deleted FROM zones WHERE id = z
    ON CONFLICT (scope, owner, name) DO UPDATE SET id = nextval(pg_get_serial_sequence('db_changes', 'id')), deleted = EXCLUDED.deleted;
  PERFORM pg_notify(current_schema() || '_changes_' || reader, '') FROM (
    SELECT owner AS reader FROM zones WHERE id = z AND scope = 2
    UNION SELECT member FROM share_participants WHERE zone = z AND acceptance = 2
    UNION SELECT vt_user_record(session_user::text) WHERE vt_is_public(z)) readers;
END $$;

-- A zone's deletion is recorded by vt_delete_zone when the zone really goes, so that nobody
-- makes the others' copies of a zone disappear that is still there.
CREATE OR REPLACE FUNCTION vt_note_zone_changed(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_can_write(z) THEN
    RAISE EXCEPTION 'no write access to zone %', z USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF is_deleted IS DISTINCT FROM 0 THEN
    RAISE EXCEPTION 'a zone is deleted by deleting it' USING ERRCODE = 'insufficient_privilege';
  END IF;
  PERFORM vt_record_zone_change(z, 0);
END $$;

-- A writer takes `how_many` sequence numbers of a zone and gets the first. The zone row stays
-- locked until the writer commits, so two writers never take the same number and a reader
-- never sees a number while a smaller one is still to come. count 0 only takes the lock.
-- Users cannot UPDATE the sequence themselves: a writer could otherwise end a zone's numbers.
CREATE OR REPLACE FUNCTION vt_take_sequence(z bigint, how_many bigint) RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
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
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    BEGIN
      UPDATE zones SET seq = seq + how_many WHERE id = z RETURNING seq - how_many + 1 INTO first_taken;
      RETURN first_taken;
    EXCEPTION WHEN lock_not_available THEN
      -- A row's holder has written the zones in its transaction (the row may name a
      -- subtransaction, which no session shows).
      PERFORM vt_end_if_overdue(l.pid) FROM pg_locks l
        WHERE l.locktype = 'relation' AND l.relation = 'zones'::regclass AND l.granted
          AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database());
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
END $$;

-- ---- writes that go through the store

-- Only the participant accepts (vt_accept) and leaves (vt_leave), which run as the owner of the
-- table; the zone's owner invites a private user, pending, and changes permission and order.
CREATE OR REPLACE FUNCTION vt_participants_guard() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF current_user = (SELECT relowner::regrole::name FROM pg_class WHERE oid = TG_RELID) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' AND (NEW.acceptance <> 1 OR NEW.role <> 3) THEN
    RAISE EXCEPTION 'an invitation starts pending' USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- An invitation lets the invitee and the owner see each other: the owner names someone he knows.
  IF TG_OP = 'INSERT' AND NOT vt_knows_user(NEW.member) THEN
    RAISE EXCEPTION 'only a user found in the directory is invited' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF TG_OP = 'UPDATE' AND (NEW.acceptance, NEW.role) IS DISTINCT FROM (OLD.acceptance, OLD.role) THEN
    RAISE EXCEPTION 'only the participant accepts' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS share_participants_guard ON share_participants;
CREATE TRIGGER share_participants_guard BEFORE INSERT OR UPDATE ON share_participants
  FOR EACH ROW EXECUTE FUNCTION vt_participants_guard();

-- The owner takes a participant off his share.
CREATE OR REPLACE FUNCTION vt_remove_participant(z bigint, user_record text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_owns(z) THEN
    RAISE EXCEPTION 'only the owner removes a participant' USING ERRCODE = 'insufficient_privilege';
  END IF;
  DELETE FROM share_participants WHERE zone = z AND member = user_record;
END $$;

-- The owner ends the zone's share: those who accepted it lose the zone.
CREATE OR REPLACE FUNCTION vt_end_share(z bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_owns(z) THEN
    RAISE EXCEPTION 'only the owner ends a share' USING ERRCODE = 'insufficient_privilege';
  END IF;
  INSERT INTO shared_zone_removals (member, owner, name)
    SELECT p.member, zo.owner, zo.name FROM share_participants p JOIN zones zo ON zo.id = p.zone WHERE p.zone = z AND p.acceptance = 2;
  DELETE FROM share_participants WHERE zone = z;
  DELETE FROM shares WHERE zone = z;
  UPDATE zones SET share = NULL WHERE id = z;
END $$;

-- The owner deletes his zone, its share and its records; its readers hear that it is gone.
CREATE OR REPLACE FUNCTION vt_delete_zone(z bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_owns(z) THEN
    RAISE EXCEPTION 'only the owner deletes a zone' USING ERRCODE = 'insufficient_privilege';
  END IF;
  PERFORM vt_end_share(z);
  PERFORM vt_record_zone_change(z, 1);
  DELETE FROM zones WHERE id = z;
END $$;

-- Deletes a record the caller may change and leaves its tombstone at the given sequence
-- number; false when there is no such record.
CREATE OR REPLACE FUNCTION vt_delete_record(z bigint, record_name text, seq_number bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  record_type text;
BEGIN
  DELETE FROM records WHERE zone = z AND name = record_name AND vt_may_change(zone, creator) RETURNING type INTO record_type;
  IF record_type IS NULL THEN RETURN false; END IF;
  INSERT INTO tombstones (zone, name, type, seq) VALUES (z, record_name, record_type, seq_number)
    ON CONFLICT (zone, name) DO UPDATE SET type = EXCLUDED.type, seq = EXCLUDED.seq;
  RETURN true;
END $$;

-- A record no longer lists a blob.
CREATE OR REPLACE FUNCTION vt_unlist_asset(z bigint, record_name text, content_hash text) RETURNS void LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  DELETE FROM record_assets WHERE zone = z AND name = record_name AND hash = content_hash AND vt_may_change_record(z, record_name) $$;

-- A saved record's name has no tombstone, and a changed record's references are written anew.
CREATE OR REPLACE FUNCTION vt_records_written() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM tombstones WHERE zone = NEW.zone AND name = NEW.name;
  IF TG_OP = 'UPDATE' THEN
    DELETE FROM record_refs WHERE zone = NEW.zone AND name = NEW.name;
    DELETE FROM record_references WHERE zone = NEW.zone AND name = NEW.name;
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS records_written ON records;
CREATE TRIGGER records_written AFTER INSERT OR UPDATE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_written();

-- A record lists a blob that its writer uploaded, or one its zone, which he reads, lists already.
CREATE OR REPLACE FUNCTION vt_may_list_asset(z bigint, content_hash text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = vt_user_record(session_user::text))
      OR (vt_can_read(z) AND EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash)) $$;

-- Blobs no record has used for the store's lifetime go, and so do abandoned uploads. A caller
-- may ask for a longer lifetime, never a shorter one; a sweep under way makes others return.
CREATE OR REPLACE FUNCTION vt_sweep_assets(lifetime double precision) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  stamp double precision := extract(epoch FROM now());
  kept double precision := greatest(COALESCE(lifetime, 0), vt_limit('blob_lifetime_seconds', 3600));
  gone record;
BEGIN
  IF NOT pg_try_advisory_xact_lock(hashtext(current_schema() || '.assets'), 1) THEN RETURN; END IF;
  UPDATE assets SET unused_since = stamp WHERE unused_since IS NULL AND hash NOT IN (SELECT hash FROM record_assets);
  UPDATE assets SET unused_since = NULL WHERE unused_since IS NOT NULL AND hash IN (SELECT hash FROM record_assets);
  FOR gone IN DELETE FROM assets WHERE unused_since IS NOT NULL AND unused_since <= stamp - kept RETURNING object, hash LOOP
    PERFORM lo_unlink(gone.object);
    DELETE FROM asset_uploaders WHERE hash = gone.hash;
  END LOOP;
  FOR gone IN DELETE FROM asset_uploads WHERE started <= stamp - kept RETURNING object LOOP
    PERFORM lo_unlink(gone.object);
  END LOOP;
END $$;

-- ---- quotas

-- A user's open uploads are bounded, and so is one blob's size.
CREATE OR REPLACE FUNCTION vt_asset_begin() RETURNS oid LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  o oid;
BEGIN
  IF (SELECT count(*) FROM asset_uploads WHERE uploader = session_user) >= vt_limit('open_uploads_per_user', 16) THEN
    RAISE EXCEPTION 'too many uploads under way' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  INSERT INTO asset_uploads (object, uploader) VALUES (lo_create(0), session_user) RETURNING object INTO o;
  RETURN o;
END $$;

CREATE OR REPLACE FUNCTION vt_asset_append(o oid, chunk bytea) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  written bigint;
BEGIN
  SELECT size INTO written FROM asset_uploads WHERE object = o AND uploader = session_user FOR UPDATE;
  IF written IS NULL THEN
    RAISE EXCEPTION 'no such upload' USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- The client's own bound on a blob; an administrator may set another below 1 GB, the most
  -- PostgreSQL hashes in one piece.
  IF written + length(chunk) > vt_limit('asset_bytes', 250000000) THEN
    RAISE EXCEPTION 'the asset is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  PERFORM lo_put(o, written, chunk);
  UPDATE asset_uploads SET size = written + length(chunk) WHERE object = o;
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
  -- The bound may have been lowered since the bytes went up.
  IF written > vt_limit('asset_bytes', 250000000) THEN
    RAISE EXCEPTION 'the asset is too large' USING ERRCODE = 'program_limit_exceeded';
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

-- A record's fields and a user's number of zones are bounded.
CREATE OR REPLACE FUNCTION vt_records_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF octet_length(NEW.fields) > vt_limit('record_bytes', 2000000) THEN
    RAISE EXCEPTION 'the record is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS records_bounded ON records;
CREATE TRIGGER records_bounded BEFORE INSERT OR UPDATE OF fields ON records FOR EACH ROW EXECUTE FUNCTION vt_records_bounded();

CREATE OR REPLACE FUNCTION vt_zones_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF (SELECT count(*) FROM zones WHERE owner = NEW.owner) >= vt_limit('zones_per_user', 1000) THEN
    RAISE EXCEPTION 'too many zones' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS zones_bounded ON zones;
CREATE TRIGGER zones_bounded BEFORE INSERT ON zones FOR EACH ROW EXECUTE FUNCTION vt_zones_bounded();

-- ---- what users may touch

-- Ids a user chose could take numbers before the sequence reaches them: every insert and
-- every update names its columns, and no id column is among them. Without table-level UPDATE
-- or DELETE nobody can LOCK a table against the others; deletions go through the functions.
REVOKE INSERT, UPDATE, DELETE ON users, identities, zones, shares, share_participants, shared_zone_removals,
  records, tombstones, record_assets, record_refs, record_references FROM vantrel_app;
GRANT INSERT (record_name, name) ON users TO vantrel_app;
GRANT INSERT (scope, owner, name) ON zones TO vantrel_app;
GRANT UPDATE (share) ON zones TO vantrel_app;
GRANT INSERT (zone, token, tag, fields, public_permission) ON shares TO vantrel_app;
GRANT UPDATE (tag, fields, public_permission) ON shares TO vantrel_app;
GRANT INSERT (zone, member, position, role, permission, acceptance) ON share_participants TO vantrel_app;
GRANT UPDATE (position, permission) ON share_participants TO vantrel_app;
GRANT INSERT (member, owner, name) ON shared_zone_removals TO vantrel_app;
GRANT INSERT (zone, name, type, tag, fields, created, creator, modified, modifier, seq) ON records TO vantrel_app;
GRANT UPDATE (type, tag, fields, modified, modifier, seq) ON records TO vantrel_app;
GRANT INSERT (zone, name, hash) ON record_assets TO vantrel_app;
GRANT INSERT (zone, name, target) ON record_refs TO vantrel_app;
GRANT INSERT (zone, name, field, target) ON record_references TO vantrel_app;
GRANT UPDATE (target) ON record_references TO vantrel_app;

-- Ids a user took himself before now: the sequences go past them.
SELECT setval(pg_get_serial_sequence('zones', 'id'), greatest((SELECT max(id) FROM zones), 1));
SELECT setval(pg_get_serial_sequence('records', 'rid'), greatest((SELECT max(rid) FROM records), 1));
SELECT setval(pg_get_serial_sequence('shared_zone_removals', 'id'), greatest((SELECT max(id) FROM shared_zone_removals), 1));

-- Every user role: a bounded number of sessions, and a transaction or statement that waits
-- or idles is ended; the administrator applies the same with vt_admit_user to a new role.
CREATE OR REPLACE FUNCTION vt_admit_user(role_name text) RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', role_name, vt_limit('sessions_per_user', 16)::integer);
  EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %L', role_name, '30s');
  EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', role_name, '60s');
  EXECUTE format('ALTER ROLE %I SET lock_timeout = %L', role_name, '40s');
END $$;
DO $$
DECLARE
  member text;
BEGIN
  FOR member IN SELECT r.rolname FROM pg_roles r WHERE r.rolcanlogin AND NOT r.rolsuper AND pg_has_role(r.oid, 'vantrel_app', 'MEMBER') LOOP
    PERFORM vt_admit_user(member);
  END LOOP;
END $$;

DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %I TO vantrel_app', current_schema());
END $$;
REVOKE EXECUTE ON FUNCTION vt_record_zone_change(bigint, integer), vt_end_if_overdue(integer), vt_admit_user(text) FROM vantrel_app;

UPDATE schema_version SET version = 6;
