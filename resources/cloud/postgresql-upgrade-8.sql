-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 7 to version 8:
-- - no user can stop the others' writes through the server's notification queue: a write
--   signals only while the queue has room, and otherwise leaves a note that clients look for.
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

UPDATE schema_version SET version = 8;
