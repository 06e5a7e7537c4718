-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 7 to version 8, which closes what one valid
-- user could still do to the others:
-- - a public record's name stays its creator's after he deletes it;
-- - a quota holds across one user's sessions: what each adds is checked again at its commit,
--   one commit at a time;
-- - the large objects users made themselves before version 7 go.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-8.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 7 THEN
    RAISE EXCEPTION 'this store is not at schema version 7';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- public names, quotas across sessions

-- In the public zone a deleted record's name stays its creator's: nobody else saves under it,
-- so an address that showed his gallery never shows another user's page, and only his own save
-- takes the tombstone's place. A tombstone older than version 7 names the zone's owner as its
-- holder, so its name stays nobody's. The trigger's name sorts before records_bounded, which
-- removes the tombstone of a name saved again (triggers fire in name order).
CREATE OR REPLACE FUNCTION vt_public_name_kept() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM tombstones t JOIN zones z ON z.id = t.zone
             WHERE t.zone = NEW.zone AND t.name = NEW.name AND z.scope = 1 AND t.holder <> NEW.creator) THEN
    RAISE EXCEPTION 'record % belongs to the user who published it', NEW.name USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS public_names_kept ON records;
CREATE TRIGGER public_names_kept BEFORE INSERT ON records FOR EACH ROW EXECUTE FUNCTION vt_public_name_kept();

-- A quota is checked as a writer adds and again when he commits, when what his other sessions
-- (and the other writers of his zones) added is either committed or still to be checked. The
-- checks at commit take turns on the holder's row, from the check to the commit only, so two
-- sessions never both pass on room the other is taking.
CREATE TABLE IF NOT EXISTS quota_turns (holder text PRIMARY KEY);
ALTER TABLE quota_turns ENABLE ROW LEVEL SECURITY;
ALTER TABLE quota_turns FORCE ROW LEVEL SECURITY;

CREATE OR REPLACE FUNCTION vt_take_turn(holder_name text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
BEGIN
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    BEGIN
      INSERT INTO quota_turns AS q (holder) VALUES (holder_name) ON CONFLICT (holder) DO UPDATE SET holder = q.holder;
      RETURN;
    EXCEPTION WHEN lock_not_available THEN
      -- Only a session that runs its checks at once (SET CONSTRAINTS) keeps a turn past its
      -- commit's instant: a writer of a shared zone could stop its owner's writes that way.
      PERFORM vt_end_if_overdue(l.pid) FROM pg_locks l
        WHERE l.locktype = 'relation' AND l.relation = 'quota_turns'::regclass AND l.granted
          AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database());
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
END $$;

-- The bytes of all the holder's records, with every commit before this one.
CREATE OR REPLACE FUNCTION vt_record_bytes_checked() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holder_name text := vt_holder(NEW.zone, NEW.creator);
BEGIN
  PERFORM vt_take_turn(holder_name);
  IF (SELECT sum(bytes) FROM holdings WHERE holder = holder_name) > vt_limit('record_bytes_per_user', 20000000000) THEN
    RAISE EXCEPTION 'the records take all the space the store gives one user (% bytes)', vt_limit('record_bytes_per_user', 20000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS records_checked_at_commit ON records;
CREATE CONSTRAINT TRIGGER records_checked_at_commit AFTER INSERT ON records DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION vt_record_bytes_checked();
DROP TRIGGER IF EXISTS records_grown_checked_at_commit ON records;
CREATE CONSTRAINT TRIGGER records_grown_checked_at_commit AFTER UPDATE ON records DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (vt_weight(NEW.name, NEW.type, NEW.tag, NEW.fields) > vt_weight(OLD.name, OLD.type, OLD.tag, OLD.fields))
  EXECUTE FUNCTION vt_record_bytes_checked();

-- The bytes of the uploader's blobs, kept and under way. Only the uploader appends, so the
-- session's user is the upload's.
CREATE OR REPLACE FUNCTION vt_blob_bytes_checked() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_take_turn(vt_user_record(session_user::text));
  IF vt_blob_bytes_held() > vt_limit('blob_bytes_per_user', 2000000000000) THEN
    RAISE EXCEPTION 'the blobs take all the space the store gives one user (% bytes)', vt_limit('blob_bytes_per_user', 2000000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS asset_uploads_checked_at_commit ON asset_uploads;
CREATE CONSTRAINT TRIGGER asset_uploads_checked_at_commit AFTER UPDATE ON asset_uploads DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (NEW.size > OLD.size) EXECUTE FUNCTION vt_blob_bytes_checked();

REVOKE EXECUTE ON FUNCTION vt_public_name_kept(), vt_take_turn(text), vt_record_bytes_checked(), vt_blob_bytes_checked()
  FROM PUBLIC, vantrel_app;

-- ---- large objects users made themselves

-- Before version 7 any user could make large objects, which sit outside every quota. A blob or
-- an upload names its large object (assets.object, asset_uploads.object) in one of the
-- database's two environments; the store makes those as the schema's owner, and an older
-- client made them as the user. Those no blob row of either environment names and that a user
-- role owns (a member of vantrel_app, or the gallery's role) go; the installer's stay.
DO $$
DECLARE
  environment text;
  named oid[] := '{}';
BEGIN
  FOR environment IN SELECT table_schema FROM information_schema.tables WHERE table_name = 'assets'
                     INTERSECT SELECT table_schema FROM information_schema.tables WHERE table_name = 'asset_uploads' LOOP
    EXECUTE format('SELECT $1 || array(SELECT object FROM %1$I.assets UNION SELECT object FROM %1$I.asset_uploads)', environment)
      INTO named USING named;
  END LOOP;
  PERFORM lo_unlink(m.oid) FROM pg_largeobject_metadata m JOIN pg_roles r ON r.oid = m.lomowner
    WHERE NOT r.rolsuper AND (pg_has_role(r.oid, 'vantrel_app', 'MEMBER') OR r.rolname = 'vantrel_gallery')
      AND m.oid <> ALL (named);
END $$;

UPDATE schema_version SET version = 8;
