-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 6 to version 7, which bounds what one valid
-- user can pile up and keeps the change lists in the server's hands:
-- - a change's sequence number is the server's: a writer names none, so nobody hides a change
--   from the zone's readers behind a number they have passed, nor takes numbers ahead of them;
-- - what a user holds is bounded: the records and tombstones of a zone (in the public zone, his
--   own), the bytes of all his records, the bytes of all the blobs he sent, the zones he ever
--   made and the rows beside one record; a share's text and a directory name are bounded too;
-- - blobs are made through the store alone: no user creates a large object of his own;
-- - removals from a user's shared database are written by the store alone.
-- A user over one of his quotas gets SQLSTATE VT025; a single item over its bound gets 54000.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-7.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 6 THEN
    RAISE EXCEPTION 'this store is not at schema version 6';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- sequence numbers are the server's

-- The zone's next sequence number, taken under its row lock, which the writer holds until he
-- commits (vt_lock_zone takes it first, so this never waits for a working client).
CREATE OR REPLACE FUNCTION vt_next_sequence(z bigint) RETURNS bigint LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  UPDATE zones SET seq = seq + 1 WHERE id = z RETURNING seq $$;

-- A writer locks the zone's row until he commits and learns its sequence number; the numbers of
-- his changes are taken as he writes them.
CREATE OR REPLACE FUNCTION vt_lock_zone(z bigint) RETURNS bigint LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_take_sequence(z, 0) - 1 $$;

-- Deletes a record the caller may change and leaves its tombstone at the zone's next number;
-- false when there is no such record. The zone's lock comes first, as for every write, so that
-- what the zone holds is counted by one writer at a time.
CREATE OR REPLACE FUNCTION vt_delete_record(z bigint, record_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  gone records;
BEGIN
  IF NOT vt_can_write(z) THEN RETURN false; END IF;
  PERFORM vt_take_sequence(z, 0);
  DELETE FROM records WHERE zone = z AND name = record_name AND vt_may_change(zone, creator) RETURNING * INTO gone;
  IF NOT FOUND THEN RETURN false; END IF;
  INSERT INTO tombstones (zone, name, type, seq, holder) VALUES (z, record_name, gone.type, vt_next_sequence(z), vt_holder(z, gone.creator))
    ON CONFLICT (zone, name) DO UPDATE SET type = EXCLUDED.type, seq = EXCLUDED.seq, holder = EXCLUDED.holder;
  RETURN true;
END $$;
DROP FUNCTION IF EXISTS vt_delete_record(bigint, text, bigint);

-- ---- what a user holds

-- Whose quota a record counts against: in the public zone its creator's, elsewhere the zone
-- owner's, whoever wrote it (a writer of a shared zone fills its owner's store, as he was let).
CREATE OR REPLACE FUNCTION vt_holder(z bigint, record_creator text) RETURNS text LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT CASE WHEN scope = 1 THEN record_creator ELSE owner END FROM zones WHERE id = z $$;

-- What a row weighs against its holder's quota: the bytes of its texts.
CREATE OR REPLACE FUNCTION vt_weight(VARIADIC texts text[]) RETURNS bigint LANGUAGE sql IMMUTABLE
  SET search_path FROM CURRENT AS $$
  SELECT COALESCE(sum(octet_length(t)), 0)::bigint FROM unnest(texts) t $$;

-- A tombstone counts against the holder of the record it stands for.
ALTER TABLE tombstones ADD COLUMN IF NOT EXISTS holder text NOT NULL DEFAULT '';
UPDATE tombstones t SET holder = z.owner FROM zones z WHERE z.id = t.zone;

-- The records and tombstones (entries) each holder keeps in each zone, and their bytes.
CREATE TABLE IF NOT EXISTS holdings (
  holder text NOT NULL, zone bigint NOT NULL REFERENCES zones(id) ON DELETE CASCADE,
  entries bigint NOT NULL DEFAULT 0, bytes bigint NOT NULL DEFAULT 0, PRIMARY KEY (holder, zone));
CREATE INDEX IF NOT EXISTS holdings_by_zone ON holdings (zone);
ALTER TABLE holdings ENABLE ROW LEVEL SECURITY;
ALTER TABLE holdings FORCE ROW LEVEL SECURITY;
INSERT INTO holdings (holder, zone, entries, bytes)
  SELECT holder, zone, count(*), sum(weight) FROM (
    SELECT CASE WHEN z.scope = 1 THEN r.creator ELSE z.owner END AS holder, r.zone, vt_weight(r.name, r.type, r.tag, r.fields) AS weight
      FROM records r JOIN zones z ON z.id = r.zone
    UNION ALL SELECT holder, zone, vt_weight(name, type) FROM tombstones) held
  GROUP BY holder, zone
  ON CONFLICT (holder, zone) DO UPDATE SET entries = EXCLUDED.entries, bytes = EXCLUDED.bytes;

-- Adds entries and bytes to what a holder keeps in a zone (negative counts take them off). With
-- `checked`, refuses what would pass his bounds: a photographer's whole library is far from both.
CREATE OR REPLACE FUNCTION vt_hold(z bigint, holder_name text, more_entries bigint, more_bytes bigint, checked boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  held bigint;
BEGIN
  IF more_entries <= 0 AND more_bytes <= 0 THEN
    -- The row may have gone with its zone.
    UPDATE holdings SET entries = entries + more_entries, bytes = bytes + more_bytes WHERE holder = holder_name AND zone = z;
    RETURN;
  END IF;
  INSERT INTO holdings AS h (holder, zone, entries, bytes) VALUES (holder_name, z, more_entries, more_bytes)
    ON CONFLICT (holder, zone) DO UPDATE SET entries = h.entries + EXCLUDED.entries, bytes = h.bytes + EXCLUDED.bytes
    RETURNING h.entries INTO held;
  IF NOT checked THEN RETURN; END IF;
  IF more_entries > 0 AND held > vt_limit('records_per_zone', 5000000) THEN
    RAISE EXCEPTION 'the zone holds as many records as the store allows (%)', vt_limit('records_per_zone', 5000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  IF more_bytes > 0 AND (SELECT sum(bytes) FROM holdings WHERE holder = holder_name) > vt_limit('record_bytes_per_user', 20000000000) THEN
    RAISE EXCEPTION 'the records take all the space the store gives one user (% bytes)', vt_limit('record_bytes_per_user', 20000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
END $$;

-- A record's size is bounded, its change number is the server's whatever the writer sent, and
-- it counts against its holder.
CREATE OR REPLACE FUNCTION vt_records_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  weight bigint := vt_weight(NEW.name, NEW.type, NEW.tag, NEW.fields);
BEGIN
  IF weight > vt_limit('record_bytes', 2000000) THEN
    RAISE EXCEPTION 'the record is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  NEW.seq := vt_next_sequence(NEW.zone);
  IF TG_OP = 'INSERT' THEN
    -- A name saved again takes its tombstone's place in the count.
    DELETE FROM tombstones WHERE zone = NEW.zone AND name = NEW.name;
    PERFORM vt_hold(NEW.zone, vt_holder(NEW.zone, NEW.creator), 1, weight, true);
  ELSE
    PERFORM vt_hold(NEW.zone, vt_holder(NEW.zone, NEW.creator), 0, weight - vt_weight(OLD.name, OLD.type, OLD.tag, OLD.fields), true);
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS records_bounded ON records;
CREATE TRIGGER records_bounded BEFORE INSERT OR UPDATE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_bounded();

CREATE OR REPLACE FUNCTION vt_records_released() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_hold(OLD.zone, vt_holder(OLD.zone, OLD.creator), -1, -vt_weight(OLD.name, OLD.type, OLD.tag, OLD.fields), false);
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS records_released ON records;
CREATE TRIGGER records_released AFTER DELETE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_released();

-- A tombstone takes the place of a record that counted already, and a deletion never fails for
-- want of room.
CREATE OR REPLACE FUNCTION vt_tombstones_held() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    PERFORM vt_hold(OLD.zone, OLD.holder, -1, -vt_weight(OLD.name, OLD.type), false);
  END IF;
  IF TG_OP <> 'DELETE' THEN
    PERFORM vt_hold(NEW.zone, NEW.holder, 1, vt_weight(NEW.name, NEW.type), false);
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS tombstones_held ON tombstones;
CREATE TRIGGER tombstones_held AFTER INSERT OR UPDATE OR DELETE ON tombstones FOR EACH ROW EXECUTE FUNCTION vt_tombstones_held();

-- The rows beside one record (its blobs, references and reference index) are bounded: a real
-- record lists a handful.
CREATE OR REPLACE FUNCTION vt_record_rows_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  held bigint;
BEGIN
  EXECUTE format('SELECT count(*) FROM %I.%I WHERE zone = $1 AND name = $2', TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO held USING NEW.zone, NEW.name;
  IF held >= vt_limit('rows_per_record', 1000) THEN
    RAISE EXCEPTION 'the record lists too many items' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS record_assets_bounded ON record_assets;
CREATE TRIGGER record_assets_bounded BEFORE INSERT ON record_assets FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();
DROP TRIGGER IF EXISTS record_refs_bounded ON record_refs;
CREATE TRIGGER record_refs_bounded BEFORE INSERT ON record_refs FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();
DROP TRIGGER IF EXISTS record_references_bounded ON record_references;
CREATE TRIGGER record_references_bounded BEFORE INSERT ON record_references FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();

-- A share's texts are bounded as a record's are.
CREATE OR REPLACE FUNCTION vt_shares_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF vt_weight(NEW.token, NEW.tag, NEW.fields) > vt_limit('record_bytes', 2000000) THEN
    RAISE EXCEPTION 'the share is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS shares_bounded ON shares;
CREATE TRIGGER shares_bounded BEFORE INSERT OR UPDATE ON shares FOR EACH ROW EXECUTE FUNCTION vt_shares_bounded();

-- A user's zones are bounded, and so are the zones he ever made: a deleted zone stays in the
-- change lists, so making and deleting zones would grow them without end.
CREATE OR REPLACE FUNCTION vt_zones_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF (SELECT count(*) FROM zones WHERE owner = NEW.owner) >= vt_limit('zones_per_user', 1000) THEN
    RAISE EXCEPTION 'the user has as many zones as the store allows' USING ERRCODE = 'VT025';
  END IF;
  IF (SELECT count(*) FROM db_changes WHERE scope = NEW.scope AND owner = NEW.owner) >= vt_limit('zones_made_per_user', 100000) THEN
    RAISE EXCEPTION 'the user has made as many zones as the store allows' USING ERRCODE = 'VT025';
  END IF;
  RETURN NEW;
END $$;

-- ---- the blobs a user sent

-- The bytes of the blobs each user sent that the store keeps.
CREATE TABLE IF NOT EXISTS blob_holdings (holder text PRIMARY KEY, bytes bigint NOT NULL DEFAULT 0);
ALTER TABLE blob_holdings ENABLE ROW LEVEL SECURITY;
ALTER TABLE blob_holdings FORCE ROW LEVEL SECURITY;
-- What the sweep let go of each user's blobs, until his next upload takes it off his count: the
-- sweep, which anyone may run, never holds a lock that another user's upload waits for.
CREATE TABLE IF NOT EXISTS blob_releases (holder text NOT NULL, bytes bigint NOT NULL);
CREATE INDEX IF NOT EXISTS blob_releases_by_holder ON blob_releases (holder);
ALTER TABLE blob_releases ENABLE ROW LEVEL SECURITY;
ALTER TABLE blob_releases FORCE ROW LEVEL SECURITY;
INSERT INTO blob_holdings (holder, bytes)
  SELECT u.uploader, sum(a.size) FROM asset_uploaders u JOIN assets a ON a.hash = u.hash GROUP BY u.uploader
  ON CONFLICT (holder) DO UPDATE SET bytes = EXCLUDED.bytes;

-- What the caller's blobs take, kept and under way.
CREATE OR REPLACE FUNCTION vt_blob_bytes_held() RETURNS bigint LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE((SELECT bytes FROM blob_holdings WHERE holder = vt_user_record(session_user::text)), 0)
       - COALESCE((SELECT sum(bytes) FROM blob_releases WHERE holder = vt_user_record(session_user::text)), 0)
       + COALESCE((SELECT sum(size) FROM asset_uploads WHERE uploader = session_user), 0) $$;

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
  IF vt_blob_bytes_held() + length(chunk) > vt_limit('blob_bytes_per_user', 2000000000000) THEN
    RAISE EXCEPTION 'the blobs take all the space the store gives one user (% bytes)', vt_limit('blob_bytes_per_user', 2000000000000)::bigint
      USING ERRCODE = 'VT025';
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
  me text := vt_user_record(session_user::text);
BEGIN
  SELECT size INTO written FROM asset_uploads WHERE object = o AND uploader = session_user FOR UPDATE;
  IF written IS NULL THEN
    RAISE EXCEPTION 'no such upload' USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- The bounds may have been lowered since the bytes went up.
  IF written > vt_limit('asset_bytes', 250000000) THEN
    RAISE EXCEPTION 'the asset is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  IF vt_blob_bytes_held() > vt_limit('blob_bytes_per_user', 2000000000000) THEN
    RAISE EXCEPTION 'the blobs take all the space the store gives one user (% bytes)', vt_limit('blob_bytes_per_user', 2000000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  DELETE FROM asset_uploads WHERE object = o;
  IF encode(sha256(lo_get(o)), 'hex') <> content_hash THEN
    PERFORM lo_unlink(o);
    RETURN false;
  END IF;
  INSERT INTO assets (hash, object, size, unused_since) VALUES (content_hash, o, written, extract(epoch FROM now()))
    ON CONFLICT (hash) DO NOTHING;
  IF NOT FOUND THEN PERFORM lo_unlink(o); END IF;
  -- The uploader proved he holds the bytes: his records may list them now, and they count
  -- against him until the store lets them go.
  INSERT INTO asset_uploaders (hash, uploader) VALUES (content_hash, me) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN written := 0; END IF;
  WITH released AS (DELETE FROM blob_releases WHERE holder = me RETURNING bytes)
  INSERT INTO blob_holdings AS b (holder, bytes) SELECT me, written - COALESCE(sum(bytes), 0) FROM released
    ON CONFLICT (holder) DO UPDATE SET bytes = b.bytes + EXCLUDED.bytes;
  RETURN true;
END $$;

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
  FOR gone IN DELETE FROM assets WHERE unused_since IS NOT NULL AND unused_since <= stamp - kept RETURNING object, hash, size LOOP
    PERFORM lo_unlink(gone.object);
    INSERT INTO blob_releases (holder, bytes) SELECT uploader, gone.size FROM asset_uploaders WHERE hash = gone.hash;
    DELETE FROM asset_uploaders WHERE hash = gone.hash;
  END LOOP;
  FOR gone IN DELETE FROM asset_uploads WHERE started <= stamp - kept RETURNING object LOOP
    PERFORM lo_unlink(gone.object);
  END LOOP;
END $$;

-- Large objects sit outside row-level security and every bound above: only the store makes them.
DO $$
BEGIN
  REVOKE EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer), pg_catalog.lo_from_bytea(oid, bytea) FROM PUBLIC;
  EXECUTE format('GRANT EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer), '
                 'pg_catalog.lo_from_bytea(oid, bytea) TO %I', current_user);
END $$;

-- ---- shares

-- The owner takes a participant off his share; one who had accepted it loses the zone.
CREATE OR REPLACE FUNCTION vt_remove_participant(z bigint, user_record text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_owns(z) THEN
    RAISE EXCEPTION 'only the owner removes a participant' USING ERRCODE = 'insufficient_privilege';
  END IF;
  INSERT INTO shared_zone_removals (member, owner, name)
    SELECT p.member, zo.owner, zo.name FROM share_participants p JOIN zones zo ON zo.id = p.zone
    WHERE p.zone = z AND p.member = user_record AND p.acceptance = 2;
  DELETE FROM share_participants WHERE zone = z AND member = user_record;
END $$;

-- ---- the directory

-- Claims the caller's directory entry: a NULL e-mail keeps what the directory knows. An address
-- or number another user holds stays his (the entry gets none), a phone number is kept in its
-- normalized form (digits after an optional "+") or not at all, and a name is cut to a length
-- no real name reaches.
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
    VALUES (me, address, left(COALESCE(given_name, ''), 256), left(COALESCE(family_name, ''), 256), number)
    ON CONFLICT (record_name) DO UPDATE SET email = EXCLUDED.email, given = EXCLUDED.given, family = EXCLUDED.family,
      phone = EXCLUDED.phone;
END $$;

-- ---- what users may touch

-- A writer names no sequence number, and a removal from someone's shared database is the
-- store's to write (vt_end_share, vt_leave).
REVOKE INSERT (seq), UPDATE (seq) ON records FROM vantrel_app;
REVOKE INSERT ON shared_zone_removals FROM vantrel_app;
DROP POLICY IF EXISTS owner_removes ON shared_zone_removals;

DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %I TO vantrel_app', current_schema());
END $$;
REVOKE EXECUTE ON FUNCTION vt_record_zone_change(bigint, integer), vt_end_if_overdue(integer), vt_admit_user(text),
  vt_take_sequence(bigint, bigint), vt_next_sequence(bigint), vt_holder(bigint, text),
  vt_hold(bigint, text, bigint, bigint, boolean) FROM vantrel_app;

UPDATE schema_version SET version = 7;
