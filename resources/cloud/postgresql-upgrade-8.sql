-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 7 to version 8, which closes what one valid
-- user could still do to the others:
-- - no user can stop the others' writes through the server's notification queue: a write
--   signals only while the queue has room, and otherwise leaves a note that clients look for;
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

-- ---- change signals never hold up a write

-- PostgreSQL keeps the notifications of the whole server in one queue until its slowest
-- listener has read them, and every commit that notifies fails while the queue is full. Any
-- role may LISTEN and then stop reading, so a write signals only while the queue is less full
-- than `notify_queue_share`. Past that it notes the signal withheld, for the clients that look
-- for such notes every few seconds, and ends the store's sessions that hold the queue back.

-- The transactions whose signals were withheld. A note is kept for an hour; clients look far
-- more often, and one that has not looked for half an hour takes it that it missed one.
CREATE TABLE IF NOT EXISTS withheld_signals (xid xid8 PRIMARY KEY, noted timestamptz NOT NULL DEFAULT now());
ALTER TABLE withheld_signals ENABLE ROW LEVEL SECURITY;
ALTER TABLE withheld_signals FORCE ROW LEVEL SECURITY;

-- A session reads the queue only between transactions, and only as fast as its client takes
-- what it sends. So the store's sessions that hold the queue back are those blocked writing to
-- a client that does not read, and those whose transaction is older than the bound a working
-- client keeps to (the same as for the store's locks). Never a superuser's.
CREATE OR REPLACE FUNCTION vt_end_queue_holders() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
    WHERE a.pid <> pg_backend_pid() AND NOT r.rolsuper
      AND (pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER') OR pg_has_role(a.usesysid, 'vantrel_gallery', 'MEMBER'))
      AND ((a.state = 'idle' AND a.wait_event = 'ClientWrite')
        OR a.xact_start < clock_timestamp() - make_interval(secs => vt_limit('lock_hold_seconds', 30)));
END $$;

-- Signals a change on a channel when the commit will find room in the queue; otherwise notes
-- it withheld and ends whoever holds the queue back.
CREATE OR REPLACE FUNCTION vt_signal(channel text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF pg_notification_queue_usage() < vt_limit('notify_queue_share', 0.5) THEN
    PERFORM pg_notify(channel, '');
    RETURN;
  END IF;
  -- One note a transaction, which no other transaction writes: nobody waits here.
  INSERT INTO withheld_signals (xid) VALUES (pg_current_xact_id()) ON CONFLICT DO NOTHING;
  DELETE FROM withheld_signals WHERE xid IN (
    SELECT xid FROM withheld_signals WHERE noted < now() - interval '1 hour' FOR UPDATE SKIP LOCKED);
  PERFORM vt_end_queue_holders();
END $$;

-- For a client that looks for withheld signals: whether one was withheld by a transaction that
-- the snapshot it saw last did not show (never on the first look, when `seen` is NULL), and the
-- snapshot to pass next time. Notes commit with their writes, so whichever look first shows a
-- note comes after the write it stands for.
CREATE OR REPLACE FUNCTION vt_withheld_since(seen text, OUT withheld boolean, OUT snapshot text) LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT seen IS NOT NULL AND EXISTS (
           SELECT 1 FROM withheld_signals
           WHERE xid >= pg_snapshot_xmin(seen::pg_snapshot) AND NOT pg_visible_in_snapshot(xid, seen::pg_snapshot)),
         pg_current_snapshot()::text $$;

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
  PERFORM vt_signal(current_schema() || '_changes_' || reader) FROM (
    SELECT owner AS reader FROM zones WHERE id = z AND scope = 2
    UNION SELECT member FROM share_participants WHERE zone = z AND acceptance = 2
    UNION SELECT vt_user_record(session_user::text) WHERE vt_is_public(z)) readers;
END $$;

-- A user who lost a shared zone hears of it on his own channel.
CREATE OR REPLACE FUNCTION vt_notify_removal() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_signal(TG_TABLE_SCHEMA || '_changes_' || NEW.member);
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION vt_leave(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_user_record(session_user::text);
BEGIN
  UPDATE share_participants SET acceptance = 3 WHERE zone = z AND member = me;
  IF NOT FOUND THEN RETURN false; END IF;
  INSERT INTO shared_zone_removals (member, owner, name) SELECT me, owner, name FROM zones WHERE id = z;
  PERFORM vt_signal(current_schema() || '_changes_' || owner) FROM zones WHERE id = z;
  RETURN true;
END $$;

-- Users signal through the store alone (a plain NOTIFY statement cannot be taken from them;
-- what it adds is bounded by vt_signal). Other programs in this database that call pg_notify need a
-- grant of their own.
REVOKE EXECUTE ON FUNCTION vt_end_queue_holders(), vt_signal(text), vt_withheld_since(text) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION vt_end_queue_holders(), vt_signal(text) FROM vantrel_app;
GRANT EXECUTE ON FUNCTION vt_withheld_since(text) TO vantrel_app, vantrel_gallery;
DO $$
BEGIN
  REVOKE EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) FROM PUBLIC;
  EXECUTE format('GRANT EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) TO %I', current_user);
END $$;

-- As every script does: nobody makes temporary objects, which a database made later from a
-- template could have let in again.
DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END $$;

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
-- sessions never both pass on room the other is taking. Once a transaction has its turn, no
-- other adds to the holder before it commits, and the checks as it adds are exact: its later
-- checks at commit have nothing to add.
CREATE TABLE IF NOT EXISTS quota_turns (holder text PRIMARY KEY, taken_by xid8 NOT NULL);
ALTER TABLE quota_turns ENABLE ROW LEVEL SECURITY;
ALTER TABLE quota_turns FORCE ROW LEVEL SECURITY;

-- True when the caller's transaction had its turn already.
CREATE OR REPLACE FUNCTION vt_take_turn(holder_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM quota_turns WHERE holder = holder_name AND taken_by = pg_current_xact_id()) THEN RETURN true; END IF;
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    BEGIN
      INSERT INTO quota_turns AS q (holder, taken_by) VALUES (holder_name, pg_current_xact_id())
        ON CONFLICT (holder) DO UPDATE SET taken_by = EXCLUDED.taken_by;
      RETURN false;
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
  IF vt_take_turn(holder_name) THEN RETURN NULL; END IF;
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
  IF vt_take_turn(vt_user_record(session_user::text)) THEN RETURN NULL; END IF;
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
