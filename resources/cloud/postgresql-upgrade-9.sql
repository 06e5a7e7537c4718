-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 8 to version 9, which keeps one valid user
-- from stopping or ending the others through the store's own defences:
-- - the store's advisory locks are the store's: no user takes them, and a hold outside a
--   transaction is bounded too;
-- - a writer that waits for a zone's row (or a quota's turn) ends only the session that holds
--   that row, judged as it is at that moment;
-- - a row the store locked inside a released savepoint still tells its holder, and a
--   transaction left idle past the bound is ended whatever its session set;
-- - a crowded notification queue ends only sessions that hold it back, never a long upload;
-- - a user role that was not admitted (vt_admit_user) is refused by the store.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-9.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 8 THEN
    RAISE EXCEPTION 'this store is not at schema version 8';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- admitted users

-- Whether the session's role may use the store: a user role (a member of vantrel_app) only once
-- vt_admit_user bounded its sessions and idle transactions. Other roles (the gallery's, the
-- installer's) are not users.
CREATE OR REPLACE FUNCTION vt_admitted() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT r.rolsuper OR NOT pg_has_role(r.oid, 'vantrel_app', 'MEMBER')
      OR (r.rolconnlimit >= 0 AND EXISTS (
            SELECT 1 FROM pg_db_role_setting s CROSS JOIN LATERAL unnest(s.setconfig) c
            WHERE s.setrole = r.oid AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))
              AND c LIKE 'idle\_in\_transaction\_session\_timeout=%'
              AND substr(c, length('idle_in_transaction_session_timeout=') + 1) !~ '^0+(ms|s|min|h|d)?$'))
  FROM pg_roles r WHERE r.rolname = session_user $$;

-- The login role, never a role taken with SET ROLE: policies and functions agree on one caller.
-- A user role the administrator did not admit is refused here, with the step that admits it.
CREATE OR REPLACE FUNCTION vt_me() RETURNS text LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_admitted() THEN
    RAISE EXCEPTION 'the role % is not admitted to the store', session_user
      USING ERRCODE = 'insufficient_privilege', HINT = format('an administrator runs SELECT vt_admit_user(%L)', session_user);
  END IF;
  RETURN vt_user_record(session_user::text);
END $$;

-- Every table a user reaches answers only an admitted one (schema_version stays readable, so a
-- client learns the store's version before it is refused).
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['users', 'identities', 'directory_finds', 'zones', 'shares', 'share_participants',
                           'shared_zone_removals', 'records', 'tombstones', 'record_assets', 'record_refs',
                           'record_references', 'db_changes'] LOOP
    EXECUTE format('DROP POLICY IF EXISTS admitted_users ON %I', t);
    EXECUTE format('CREATE POLICY admitted_users ON %I AS RESTRICTIVE FOR ALL USING ((SELECT vt_admitted())) '
                   'WITH CHECK ((SELECT vt_admitted()))', t);
  END LOOP;
END $$;

-- Claims the caller's directory entry: a NULL e-mail keeps what the directory knows. An address
-- or number another user holds stays his (the entry gets none), a phone number is kept in its
-- normalized form (digits after an optional "+") or not at all, and a name is cut to a length
-- no real name reaches.
CREATE OR REPLACE FUNCTION vt_enter_directory(address text, given_name text, family_name text, number text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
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

-- 0 accepted (or already), 1 not invited, 2 no such share.
CREATE OR REPLACE FUNCTION vt_accept(share_token text) RETURNS integer LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
  z bigint;
  zone_owner text;
  public_permission integer;
  current integer;
BEGIN
  SELECT s.zone, zo.owner, s.public_permission INTO z, zone_owner, public_permission
    FROM shares s JOIN zones zo ON zo.id = s.zone WHERE s.token = share_token FOR UPDATE OF zo;
  IF z IS NULL THEN RETURN 2; END IF;
  PERFORM vt_mark_holder('zones', (z % 2147483647)::integer);
  IF zone_owner = me THEN RETURN 0; END IF;
  SELECT acceptance INTO current FROM share_participants WHERE zone = z AND member = me;
  IF current = 2 THEN RETURN 0; END IF;
  IF current IS NOT NULL THEN
    UPDATE share_participants SET acceptance = 2 WHERE zone = z AND member = me;
  ELSIF public_permission IN (2, 3) THEN
    INSERT INTO share_participants (zone, member, position, role, permission, acceptance)
      SELECT z, me, COALESCE(MAX(position), 0) + 1, 4, public_permission, 2 FROM share_participants WHERE zone = z;
  ELSE
    RETURN 1;
  END IF;
  PERFORM vt_record_zone_change(z, 0);
  RETURN 0;
END $$;

-- A user's open uploads are bounded, and so is one blob's size.
CREATE OR REPLACE FUNCTION vt_asset_begin() RETURNS oid LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  o oid;
BEGIN
  PERFORM vt_me();
  IF (SELECT count(*) FROM asset_uploads WHERE uploader = session_user) >= vt_limit('open_uploads_per_user', 16) THEN
    RAISE EXCEPTION 'too many uploads under way' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  INSERT INTO asset_uploads (object, uploader) VALUES (lo_create(0), session_user) RETURNING object INTO o;
  RETURN o;
END $$;

-- ---- the store's locks: only the holder that stops a writer is ended

-- The store's locks are held from a writer's first statement to its commit, which takes a
-- working client well under a second. A user session that holds one longer than the bound
-- stops everyone else, so it is ended; never a superuser's. A lock held outside a transaction
-- (which the store never takes) counts from the session's last statement. The server shows a
-- transaction the sessions as they were at its first look, so each judgement looks afresh.
CREATE OR REPLACE FUNCTION vt_end_if_overdue(holder integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_stat_clear_snapshot();
  PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
    WHERE a.pid = holder AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
      AND pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER')
      AND COALESCE(a.xact_start, a.state_change) < clock_timestamp() - make_interval(secs => vt_limit('lock_hold_seconds', 30));
END $$;

-- The sessions whose transactions hold a row that a writer waits for, from the row's xmax: the
-- (sub)transaction that locked it, or the members of the multixact it names that lock more than
-- its key (a key share, which every reference to the row takes, stops no writer).
CREATE OR REPLACE FUNCTION vt_row_holders(locker xid) RETURNS SETOF integer LANGUAGE plpgsql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  lockers xid[] := ARRAY[locker];
BEGIN
  BEGIN
    lockers := lockers || ARRAY(SELECT m.xid FROM pg_get_multixact_members(locker) m WHERE m.mode <> 'keysh');
  EXCEPTION WHEN OTHERS THEN
    NULL;  -- a plain transaction id
  END;
  RETURN QUERY SELECT DISTINCT l.pid FROM pg_locks l
    WHERE l.locktype = 'transactionid' AND l.granted AND l.mode = 'ExclusiveLock' AND l.transactionid = ANY (lockers);
END $$;

-- A transaction left idle past the bound holds what it locked from everyone, whatever timeout
-- its session set for itself, and a working client never idles in one that long: every writer,
-- and every wait for a store lock, ends such user sessions. Never a superuser's.
CREATE OR REPLACE FUNCTION vt_end_idle_transactions() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_stat_clear_snapshot();
  PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
    WHERE a.pid <> pg_backend_pid() AND NOT r.rolsuper AND pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER')
      AND a.state LIKE 'idle in transaction%'
      AND a.state_change < clock_timestamp() - make_interval(secs => vt_limit('idle_transaction_seconds', 30));
END $$;

-- A store function that locks a row a writer may wait for (a zone's, a quota's turn) marks the
-- transaction as its holder with a shared advisory lock, which nobody waits for. A row locked
-- inside a savepoint names the savepoint's own transaction, which the server stops showing once
-- the savepoint is released; the mark stays with the session that holds the row.
CREATE OR REPLACE FUNCTION vt_mark_holder(kind text, key integer) RETURNS void LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT pg_advisory_xact_lock_shared(hashtext(current_schema() || '.' || kind), key) $$;

-- Ends, once overdue, the sessions that hold a row a writer waits for: those its lock names and
-- those the store marked as its holders. When neither shows one, the row was locked outside the
-- store's functions, which only a zone's owner may (`owner_name`): one of his sessions holds it.
CREATE OR REPLACE FUNCTION vt_end_row_holders(kind text, key integer, locker xid, owner_name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holders integer[];
BEGIN
  PERFORM vt_end_idle_transactions();
  holders := ARRAY(SELECT vt_row_holders(locker)
                   UNION SELECT l.pid FROM pg_locks l
                   WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2
                     AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())
                     AND l.classid::bigint = (hashtext(current_schema() || '.' || kind)::bigint & 4294967295)
                     AND l.objid::bigint = (key::bigint & 4294967295));
  IF cardinality(holders) = 0 AND owner_name IS NOT NULL THEN
    holders := ARRAY(SELECT DISTINCT l.pid FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid
                     WHERE l.locktype = 'relation' AND l.granted AND l.relation = 'zones'::regclass
                       AND vt_user_record(a.usename::text) = owner_name);
  END IF;
  PERFORM vt_end_if_overdue(h) FROM unnest(holders) h;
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
  PERFORM vt_me();
  IF NOT vt_can_write(z) THEN
    RAISE EXCEPTION 'no write access to zone %', z USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- Far more than one request writes, far less than would end the numbers.
  IF how_many IS NULL OR how_many < 0 OR how_many > 1000000 THEN
    RAISE EXCEPTION 'cannot take % sequence numbers', how_many USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_end_idle_transactions();
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    -- The row is locked by the transaction itself, not by a subtransaction, whose id no session
    -- shows: a writer who waits for the row tells its holder by the row's xmax.
    PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE SKIP LOCKED;
    IF FOUND THEN
      PERFORM vt_mark_holder('zones', (z % 2147483647)::integer);
      UPDATE zones SET seq = seq + how_many WHERE id = z RETURNING seq - how_many + 1 INTO first_taken;
      RETURN first_taken;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM zones WHERE id = z) THEN RETURN NULL; END IF;
    BEGIN
      PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE;
    EXCEPTION WHEN lock_not_available THEN
      -- Only the transaction that holds this zone's row stops the writer.
      PERFORM vt_end_row_holders('zones', (z % 2147483647)::integer, (SELECT xmax FROM zones WHERE id = z),
                                 (SELECT owner FROM zones WHERE id = z AND scope = 2));
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
  PERFORM vt_mark_holder('zones', (z % 2147483647)::integer);
  UPDATE zones SET seq = seq + how_many WHERE id = z RETURNING seq - how_many + 1 INTO first_taken;
  RETURN first_taken;
END $$;

-- True when the caller's transaction had its turn already.
CREATE OR REPLACE FUNCTION vt_take_turn(holder_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM quota_turns WHERE holder = holder_name AND taken_by = pg_current_xact_id()) THEN RETURN true; END IF;
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    -- Taken by the transaction itself, so that a waiter tells its holder (as for a zone's row).
    PERFORM 1 FROM quota_turns WHERE holder = holder_name FOR UPDATE SKIP LOCKED;
    IF FOUND THEN
      PERFORM vt_mark_holder('quota_turns', hashtext(holder_name));
      UPDATE quota_turns SET taken_by = pg_current_xact_id() WHERE holder = holder_name;
      RETURN false;
    END IF;
    BEGIN
      -- A holder's first turn makes his row.
      INSERT INTO quota_turns (holder, taken_by) VALUES (holder_name, pg_current_xact_id()) ON CONFLICT (holder) DO NOTHING;
      IF FOUND THEN
        PERFORM vt_mark_holder('quota_turns', hashtext(holder_name));
        RETURN false;
      END IF;
      PERFORM 1 FROM quota_turns WHERE holder = holder_name FOR UPDATE;
    EXCEPTION WHEN lock_not_available THEN
      -- Only a session that runs its checks at once (SET CONSTRAINTS) keeps a turn past its
      -- commit's instant: a writer of a shared zone could stop its owner's writes that way.
      PERFORM vt_end_row_holders('quota_turns', hashtext(holder_name), (SELECT xmax FROM quota_turns WHERE holder = holder_name), NULL);
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
  PERFORM vt_mark_holder('quota_turns', hashtext(holder_name));
  UPDATE quota_turns SET taken_by = pg_current_xact_id() WHERE holder = holder_name;
  RETURN false;
END $$;

-- Advisory locks share one space per database: a user who took the store's key (the turn of
-- change numbers, the sweep's) would stop every writer for as long as he stayed connected. Only
-- the schema's owner takes advisory locks, inside the store's functions. Other programs in this
-- database that use them need a grant of their own.
DO $$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
           WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname ~ '^pg_(try_)?advisory_(xact_)?lock(_shared)?$' LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
    EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, current_user);
  END LOOP;
END $$;

-- ---- a crowded notification queue ends only those who hold it

-- A session reads the queue only between transactions, and only as fast as its client takes
-- what it sends. So the store's sessions that hold the queue back are those blocked writing to
-- a client that does not read, and those idle in a transaction for longer than the bound a
-- working client keeps to (the same as for the store's locks). A transaction that works, however
-- long (a large upload over a slow line), is left alone: a write past the queue's share leaves a
-- note instead of a signal, so nothing waits for it. Never a superuser's.
CREATE OR REPLACE FUNCTION vt_end_queue_holders() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_stat_clear_snapshot();
  PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
    WHERE a.pid <> pg_backend_pid() AND NOT r.rolsuper
      AND (pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER') OR pg_has_role(a.usesysid, 'vantrel_gallery', 'MEMBER'))
      AND ((a.state = 'idle' AND a.wait_event = 'ClientWrite')
        OR (a.state LIKE 'idle in transaction%'
            AND a.state_change < clock_timestamp() - make_interval(secs => vt_limit('lock_hold_seconds', 30))));
END $$;

-- As every script does: nobody makes temporary objects, which a database made later from a
-- template could have let in again.
DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END $$;

REVOKE ALL ON FUNCTION vt_row_holders(xid), vt_end_idle_transactions(), vt_mark_holder(text, integer),
  vt_end_row_holders(text, integer, xid, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION vt_admitted() FROM PUBLIC;
-- Policies call it as the user.
GRANT EXECUTE ON FUNCTION vt_admitted() TO vantrel_app, vantrel_gallery;

UPDATE schema_version SET version = 9;
