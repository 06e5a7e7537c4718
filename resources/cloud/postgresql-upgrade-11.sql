-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 10 to version 11, which only the store server
-- reaches (vantrel-store):
-- - the server logs in as a role of the group vantrel_server and names the user it works for
--   at the start of each transaction (set_config('vantrel.user', <user record name>, true));
--   every row rule and bound stays, and reads that user through vt_me();
-- - the server's own tables keep its users, their devices, enrolment codes (hashed) and its
--   secrets, for its role only;
-- - each login role of the group vantrel_app becomes a user of the server under its name, with
--   the addresses verified for it, its zones, shares and participations; the group's rights in
--   the store go, and only the server's and the gallery's roles may connect to the database
--   (`vantrel-store device code NAME` then gives each user a way back in);
-- - changes are signalled on one channel per schema (<schema>_changes), the user's record name
--   as the notification's text, for the servers to pass on;
-- - what only kept one user's sessions from holding up another's inside the database (ending
--   sessions, lock turns, per-user admission and channels) goes: the server bounds each of its
--   transactions itself;
-- - the store's bounds are the server's: it sets them in each of its sessions, and the table
--   store_limits goes.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path (`vantrel-store upgrade` does, for both environments):
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-11.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 10 THEN
    RAISE EXCEPTION 'this store is not at schema version 10';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_server') THEN
    CREATE ROLE vantrel_server NOLOGIN;
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- the store's bounds move to the server's configuration file (`vantrel-store upgrade`
-- prints what the table held, for that file).
-- The store's bounds are the store server's (the "limits" of its configuration file): it sets
-- each in its sessions as vantrel.limit_<name>. A bound it does not set, and any bound in a
-- session of another role (the gallery's), is the default the caller names.
CREATE OR REPLACE FUNCTION vt_limit(limit_name text, fallback double precision) RETURNS double precision LANGUAGE sql STABLE
  SET search_path FROM CURRENT AS $$
  SELECT COALESCE(NULLIF(current_setting('vantrel.limit_' || limit_name, true), '')::double precision, fallback) $$;
DROP TABLE store_limits;

-- ---- the store server's own tables: its users, their devices, the codes that enrol a device,
-- and its secrets. Only the server's role reads and writes them; tokens and codes are kept as
-- hashes only.
-- A user's e-mail address and phone number are the ones the administrator verified for him;
-- dates are seconds since 1970.
CREATE TABLE server_users (
  name text PRIMARY KEY, record_name text NOT NULL UNIQUE, email text NOT NULL DEFAULT '', phone text NOT NULL DEFAULT '',
  display_name text NOT NULL DEFAULT '');
CREATE TABLE server_devices (
  id text PRIMARY KEY, user_name text NOT NULL REFERENCES server_users(name) ON DELETE CASCADE, name text NOT NULL,
  token_hash text NOT NULL UNIQUE, created double precision NOT NULL, last_seen double precision,
  revoked boolean NOT NULL DEFAULT false);
CREATE INDEX server_devices_by_user ON server_devices (user_name);
CREATE TABLE server_enrolment_codes (
  code_hash text PRIMARY KEY, user_name text NOT NULL REFERENCES server_users(name) ON DELETE CASCADE,
  expires double precision NOT NULL, used boolean NOT NULL DEFAULT false);
CREATE INDEX server_enrolment_codes_by_user ON server_enrolment_codes (user_name);
CREATE TABLE server_secrets (name text PRIMARY KEY, secret text NOT NULL);

-- The server's own tables answer its role only, and never inside a transaction that works for
-- one of its users.
DO $$
DECLARE
  t text;
  nobody_named text := $q$COALESCE(current_setting('vantrel.user', true), '') = ''$q$;
BEGIN
  FOREACH t IN ARRAY ARRAY['server_users', 'server_devices', 'server_enrolment_codes', 'server_secrets'] LOOP
    EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE %I FORCE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY server_only ON %I TO vantrel_server USING (%s) WITH CHECK (%s)', t, nobody_named, nobody_named);
  END LOOP;
END $$;

-- ---- who is asking

-- Users' roles are admitted no more; nothing but the server's sessions names a user.
DO $$
DECLARE
  t text;
BEGIN
  FOR t IN SELECT tablename FROM pg_policies WHERE schemaname = current_schema() AND policyname = 'admitted_users' LOOP
    EXECUTE format('DROP POLICY admitted_users ON %I', t);
  END LOOP;
END $$;
DROP FUNCTION vt_admitted(), vt_admit_user(text);

-- Who is asking. In a session of the store server's role, the user it named for this
-- transaction, who must be one of its users: a transaction that names nobody, or someone the
-- server does not know, is refused. Any other role counts as itself, under a name no user
-- record has, so a login of its own opens nothing of anyone's; so does a superuser who names
-- nobody (the administrator at work). Never a role taken with SET ROLE: policies and functions
-- agree on one caller.
CREATE OR REPLACE FUNCTION vt_me() RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  named text := current_setting('vantrel.user', true);
BEGIN
  IF NOT pg_has_role(session_user, 'vantrel_server', 'MEMBER')
     OR (COALESCE(named, '') = '' AND (SELECT rolsuper FROM pg_roles WHERE rolname = session_user)) THEN
    RETURN 'role:' || session_user;
  END IF;
  IF COALESCE(named, '') = '' THEN
    RAISE EXCEPTION 'the store server named no user for this transaction' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM server_users WHERE record_name = named) THEN
    RAISE EXCEPTION 'the store has no user %', named USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN named;
END $$;
-- The helpers below run as the schema owner so that policies can consult other tables
-- without recursing into their policies; they name the caller by vt_me().
CREATE OR REPLACE FUNCTION vt_can_read(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND (scope = 1 OR owner = vt_me()))
      OR EXISTS (SELECT 1 FROM share_participants WHERE zone = z AND member = vt_me() AND acceptance = 2) $$;
CREATE OR REPLACE FUNCTION vt_can_write(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND (scope = 1 OR owner = vt_me()))
      OR EXISTS (SELECT 1 FROM share_participants WHERE zone = z AND member = vt_me()
                 AND acceptance = 2 AND permission = 3) $$;
CREATE OR REPLACE FUNCTION vt_owns(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 2 AND owner = vt_me()) $$;
-- In the public zone only a record's creator changes or deletes it.
CREATE OR REPLACE FUNCTION vt_may_change(z bigint, record_creator text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_can_write(z) AND (NOT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 1)
                              OR record_creator = vt_me()) $$;
CREATE OR REPLACE FUNCTION vt_can_read_named(s integer, o text, n text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT o = vt_me()
      OR EXISTS (SELECT 1 FROM zones z WHERE z.scope = s AND z.owner = o AND z.name = n AND vt_can_read(z.id)) $$;
-- A plain SELECT lists the public zone's records only to their creator: others read one by
-- its ID or by a reference to it, through the functions below.
CREATE OR REPLACE FUNCTION vt_can_read_row(z bigint, record_creator text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_can_read(z) AND (record_creator = vt_me() OR NOT vt_is_public(z)) $$;
-- A record lists a blob that its writer uploaded, or one its zone, which he reads, lists already.
CREATE OR REPLACE FUNCTION vt_may_list_asset(z bigint, content_hash text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = vt_me())
      OR (vt_can_read(z) AND EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash)) $$;
-- Whom the caller may see in the directory by record name: himself, whoever he found by an
-- exact address or number, and the people of a zone he owns, was invited to or presents the
-- invitation of (its owner and participants, invited or accepted). Record names follow from
-- login names, which every user can list, so a name alone opens nothing.
CREATE OR REPLACE FUNCTION vt_knows_user(user_record text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT user_record = vt_me()
      OR EXISTS (SELECT 1 FROM directory_finds WHERE finder = vt_me() AND found = user_record)
      OR EXISTS (SELECT 1 FROM (SELECT id AS zone FROM zones WHERE scope = 2 AND owner = vt_me()
                                UNION SELECT zone FROM share_participants WHERE member = vt_me()
                                UNION SELECT vt_presented_zone()) mine
                 WHERE EXISTS (SELECT 1 FROM zones z WHERE z.id = mine.zone AND z.scope = 2 AND z.owner = user_record)
                    OR EXISTS (SELECT 1 FROM share_participants p WHERE p.zone = mine.zone AND p.member = user_record)) $$;
-- ---- what kept one user's sessions from holding up another's

DROP FUNCTION vt_end_if_overdue(integer), vt_row_holders(xid), vt_end_idle_transactions(), vt_mark_holder(text, integer),
  vt_row_holder_sessions(text, integer, xid, text), vt_end_row_holders(text, integer, xid, text), vt_lock_waits(),
  vt_charge_holders(text, integer, integer[], jsonb), vt_end_queue_holders();

-- A writer locks a zone's row until he commits; false when there is no such zone. The wait is
-- bounded by the server's own session settings (lock_timeout), as all of its transactions are.
CREATE OR REPLACE FUNCTION vt_lock_zone_row(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE;
  RETURN FOUND;
END $$;
-- True when the caller's transaction had its turn already. A holder's first turn makes his row;
-- a turn another transaction holds is waited for as any row lock is, within the server's bound.
CREATE OR REPLACE FUNCTION vt_take_turn(holder_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM quota_turns WHERE holder = holder_name AND taken_by = pg_current_xact_id()) THEN RETURN true; END IF;
  INSERT INTO quota_turns (holder, taken_by) VALUES (holder_name, pg_current_xact_id())
    ON CONFLICT (holder) DO UPDATE SET taken_by = EXCLUDED.taken_by;
  RETURN false;
END $$;
-- The bytes of all the holder's records, with every commit before this one.
CREATE OR REPLACE FUNCTION vt_record_bytes_checked() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holder_name text := vt_holder(NEW.zone, NEW.creator);
  writer text := vt_me();
BEGIN
  IF vt_take_turn(CASE WHEN writer = holder_name THEN holder_name ELSE holder_name || ' by ' || writer END) THEN RETURN NULL; END IF;
  IF (SELECT sum(bytes) FROM holdings WHERE holder = holder_name) > vt_limit('record_bytes_per_user', 20000000000) THEN
    RAISE EXCEPTION 'the records take all the space the store gives one user (% bytes)', vt_limit('record_bytes_per_user', 20000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;
-- The bytes of the uploader's blobs, kept and under way. Only the uploader appends, so the
-- session's user is the upload's.
CREATE OR REPLACE FUNCTION vt_blob_bytes_checked() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF vt_take_turn(vt_me()) THEN RETURN NULL; END IF;
  IF vt_blob_bytes_held() > vt_limit('blob_bytes_per_user', 2000000000000) THEN
    RAISE EXCEPTION 'the blobs take all the space the store gives one user (% bytes)', vt_limit('blob_bytes_per_user', 2000000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;
-- ---- change signals: one channel per schema, the user's record name as the text

DROP FUNCTION vt_change_channel(text), vt_user_channel(text), vt_signal(text);
DROP TABLE change_channels;

-- Signals a change to a user's store when the commit will find room in the queue, on the
-- schema's one channel (<schema>_changes) with the user's record name as its text; otherwise
-- notes it withheld. Only the store's servers and the gallery's role may connect to the
-- database, so nobody else LISTENs or NOTIFYs there.
CREATE OR REPLACE FUNCTION vt_signal(reader text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF pg_notification_queue_usage() < vt_limit('notify_queue_share', 0.5) THEN
    PERFORM pg_notify(current_schema() || '_changes', reader);
    RETURN;
  END IF;
  -- One note a transaction, which no other transaction writes: nobody waits here.
  INSERT INTO withheld_signals (xid) VALUES (pg_current_xact_id()) ON CONFLICT DO NOTHING;
  DELETE FROM withheld_signals WHERE xid IN (
    SELECT xid FROM withheld_signals WHERE noted < now() - interval '1 hour' FOR UPDATE SKIP LOCKED);
END $$;
-- Records a zone change for the database change lists and signals it when the transaction
-- commits, to each user who reads the zone (its owner and accepted participants; for the
-- public zone, the writer alone). Not for users: they call
-- vt_note_zone_changed.
CREATE OR REPLACE FUNCTION vt_record_zone_change(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  -- Writers of change numbers take turns until they commit, so a reader never sees a
  -- number while a smaller one is still to come.
  PERFORM pg_advisory_xact_lock(hashtext(current_schema() || '.db_changes'), 1);
  INSERT INTO db_changes (scope, owner, name, deleted) SELECT scope, owner, name, is_deleted FROM zones WHERE id = z
    ON CONFLICT (scope, owner, name) DO UPDATE SET id = nextval(pg_get_serial_sequence('db_changes', 'id')), deleted = EXCLUDED.deleted;
  PERFORM vt_signal(reader) FROM (
    SELECT owner AS reader FROM zones WHERE id = z AND scope = 2
    UNION SELECT member FROM share_participants WHERE zone = z AND acceptance = 2
    UNION SELECT vt_me() WHERE vt_is_public(z)) readers;
END $$;
-- A user who lost a shared zone hears of it.
CREATE OR REPLACE FUNCTION vt_notify_removal() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_signal(NEW.member);
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION vt_leave(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
BEGIN
  UPDATE share_participants SET acceptance = 3 WHERE zone = z AND member = me;
  IF NOT FOUND THEN RETURN false; END IF;
  INSERT INTO shared_zone_removals (member, owner, name) SELECT me, owner, name FROM zones WHERE id = z;
  PERFORM vt_signal(owner) FROM zones WHERE id = z;
  RETURN true;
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
  SELECT s.zone INTO z FROM shares s WHERE s.token = share_token;
  -- The zone's row, taken as a writer takes it.
  IF z IS NULL OR NOT vt_lock_zone_row(z) THEN RETURN 2; END IF;
  SELECT zo.owner, s.public_permission INTO zone_owner, public_permission
    FROM shares s JOIN zones zo ON zo.id = s.zone WHERE s.token = share_token AND s.zone = z;
  IF NOT FOUND THEN RETURN 2; END IF;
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
-- ---- the directory and the server's users

DROP FUNCTION vt_verify_address(text, text), vt_verify_phone(text, text), vt_verify(text, text, text);

-- The holder of a verified address or number, who the caller then knows; NULL for nobody. One
-- that users claim but nobody has had verified is refused with its own state, so the client can
-- say what is missing. Each call takes one look-up from the caller's budget.
CREATE OR REPLACE FUNCTION vt_directory_holder(address_kind text, wanted text) RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  found_holder text;
BEGIN
  PERFORM vt_spend_lookup();
  IF wanted = '' THEN RETURN NULL; END IF;
  SELECT v.holder INTO found_holder FROM verified_addresses v WHERE v.kind = address_kind AND lower(v.address) = lower(wanted);
  IF found_holder IS NULL THEN
    IF EXISTS (SELECT 1 FROM identities i
               WHERE CASE address_kind WHEN 'email' THEN i.email <> '' AND lower(i.email) = lower(wanted) ELSE i.phone = wanted END) THEN
      RAISE EXCEPTION '% is not verified in the user directory yet', wanted USING ERRCODE = 'VT033';
    END IF;
    RETURN NULL;
  END IF;
  INSERT INTO directory_finds (finder, found) VALUES (vt_me(), found_holder) ON CONFLICT DO NOTHING;
  RETURN found_holder;
END $$;
-- The server's own acts (its users, a download it authorised) are never done in a transaction
-- that works for a user.
CREATE OR REPLACE FUNCTION vt_server_own_act() RETURNS void LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
BEGIN
  IF COALESCE(current_setting('vantrel.user', true), '') <> '' THEN
    RAISE EXCEPTION 'the store''s users are managed outside any user''s transaction' USING ERRCODE = 'insufficient_privilege';
  END IF;
END $$;

-- The store server's users. Adding one makes him known to the directory; his e-mail address and
-- phone number, verified below, find him. Removing one takes away his devices, his enrolment
-- codes and his verified addresses: nobody finds him or works as him any more. What he kept
-- stays, his again should he be added anew under the same name. These are the administrator's
-- acts, never done in a transaction that works for a user.
CREATE OR REPLACE FUNCTION vt_add_user(user_name text, email text DEFAULT '', phone text DEFAULT '', display_name text DEFAULT '')
  RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holder_record text := vt_user_record(user_name);
BEGIN
  PERFORM vt_server_own_act();
  IF user_name IS NULL OR user_name !~ '^[[:alnum:]][[:alnum:]._@-]{0,63}$' THEN
    RAISE EXCEPTION '"%" is not a user name (letters, digits, ".", "_", "@" and "-", at most 64)', user_name
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  INSERT INTO server_users (name, record_name, display_name) VALUES (user_name, holder_record, left(COALESCE(display_name, ''), 256));
  INSERT INTO users (record_name, name) VALUES (holder_record, user_name) ON CONFLICT DO NOTHING;
  IF COALESCE(email, '') <> '' THEN PERFORM vt_verify_address(user_name, email); END IF;
  IF COALESCE(phone, '') <> '' THEN PERFORM vt_verify_phone(user_name, phone); END IF;
  RETURN holder_record;
END $$;
CREATE OR REPLACE FUNCTION vt_remove_user(user_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  holder_record text;
BEGIN
  PERFORM vt_server_own_act();
  DELETE FROM server_users WHERE name = user_name RETURNING record_name INTO holder_record;
  IF NOT FOUND THEN RETURN false; END IF;
  DELETE FROM verified_addresses WHERE holder = holder_record;
  RETURN true;
END $$;

-- The administrator's step: the address (vt_verify_address) or number (vt_verify_phone) is the
-- user's from now on, whoever claimed or held it before; the user need not have signed in yet.
-- Taken back with DELETE FROM verified_addresses WHERE lower(address) = lower(…).
CREATE OR REPLACE FUNCTION vt_verify(user_name text, address_kind text, verified text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  holder_record text;
BEGIN
  PERFORM vt_server_own_act();
  SELECT record_name INTO holder_record FROM server_users WHERE name = user_name;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the store has no user %', user_name USING ERRCODE = 'undefined_object';
  END IF;
  INSERT INTO verified_addresses (kind, address, holder) VALUES (address_kind, verified, holder_record)
    ON CONFLICT (kind, lower(address)) DO UPDATE SET address = EXCLUDED.address, holder = EXCLUDED.holder;
  -- The address the server shows for the user (`user list`) is the one verified last.
  IF address_kind = 'email' THEN
    UPDATE server_users SET email = verified WHERE name = user_name;
  ELSE
    UPDATE server_users SET phone = verified WHERE name = user_name;
  END IF;
END $$;
CREATE OR REPLACE FUNCTION vt_verify_address(user_name text, email text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  email := btrim(COALESCE(email, ''));
  IF email !~ '^[^@[:space:]]+@[^@[:space:]]+$' OR length(email) > 320 THEN
    RAISE EXCEPTION '"%" is not an e-mail address', email USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(user_name, 'email', email);
END $$;
CREATE OR REPLACE FUNCTION vt_verify_phone(user_name text, number text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  canonical text := vt_canonical_phone(number);
BEGIN
  IF canonical = '' THEN
    RAISE EXCEPTION '"%" is not a phone number', number USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(user_name, 'phone', canonical);
END $$;
-- A user registers himself under his own name.
DROP POLICY registers_self ON users;
CREATE POLICY registers_self ON users FOR INSERT WITH CHECK (record_name = (SELECT vt_me()) AND vt_user_record(name) = record_name);

-- ---- blobs: an upload under way belongs to a user, not to a role

-- A user's open uploads are bounded, and so is one blob's size.
CREATE OR REPLACE FUNCTION vt_asset_begin() RETURNS oid LANGUAGE plpgsql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
  o oid;
BEGIN
  IF (SELECT count(*) FROM asset_uploads WHERE uploader = me) >= vt_limit('open_uploads_per_user', 16) THEN
    RAISE EXCEPTION 'too many uploads under way' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  INSERT INTO asset_uploads (object, uploader) VALUES (lo_create(0), me) RETURNING object INTO o;
  RETURN o;
END $$;
-- What the caller's blobs take, kept and under way.
CREATE OR REPLACE FUNCTION vt_blob_bytes_held() RETURNS bigint LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE((SELECT bytes FROM blob_holdings WHERE holder = vt_me()), 0)
       - COALESCE((SELECT sum(bytes) FROM blob_releases WHERE holder = vt_me()), 0)
       + COALESCE((SELECT sum(size) FROM asset_uploads WHERE uploader = vt_me()), 0) $$;
CREATE OR REPLACE FUNCTION vt_asset_append(o oid, chunk bytea) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  written bigint;
BEGIN
  SELECT size INTO written FROM asset_uploads WHERE object = o AND uploader = vt_me() FOR UPDATE;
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
  me text := vt_me();
BEGIN
  SELECT size INTO written FROM asset_uploads WHERE object = o AND uploader = vt_me() FOR UPDATE;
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
-- Whether the caller need not upload a blob again: he uploaded it, or the zone (when given, and
-- readable to him) lists it, and it is stored. The store is asked for the blob only then: the
-- answer, and the work it takes, say nothing of other users' blobs.
CREATE OR REPLACE FUNCTION vt_asset_known(z bigint, content_hash text) RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
BEGIN
  IF NOT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = me) THEN
    IF z IS NULL OR NOT vt_can_read(z) THEN RETURN false; END IF;
    IF NOT EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash) THEN RETURN false; END IF;
  END IF;
  RETURN EXISTS (SELECT 1 FROM assets WHERE hash = content_hash);
END $$;
UPDATE asset_uploads SET uploader = vt_user_record(uploader);

-- ---- the old users become the server's

-- Each login role of the group vantrel_app is a user of the server under its name; his record
-- name is the one his role had, so what he kept, shared and was invited to stays his, and so do
-- the addresses verified for him. Superusers are nobody's users.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_app') THEN
    INSERT INTO server_users (name, record_name)
      SELECT r.rolname, vt_user_record(r.rolname) FROM pg_roles r
      WHERE r.rolcanlogin AND NOT r.rolsuper AND r.rolname <> 'vantrel_app' AND pg_has_role(r.oid, 'vantrel_app', 'MEMBER')
      ON CONFLICT DO NOTHING;
    INSERT INTO users (record_name, name) SELECT record_name, name FROM server_users ON CONFLICT DO NOTHING;
    UPDATE server_users s SET
      email = COALESCE((SELECT v.address FROM verified_addresses v WHERE v.holder = s.record_name AND v.kind = 'email'
                        ORDER BY v.address LIMIT 1), ''),
      phone = COALESCE((SELECT v.address FROM verified_addresses v WHERE v.holder = s.record_name AND v.kind = 'phone'
                        ORDER BY v.address LIMIT 1), ''),
      display_name = COALESCE((SELECT btrim(i.given || ' ' || i.family) FROM identities i WHERE i.record_name = s.record_name), '');
  END IF;
END $$;

-- The group keeps nothing of the store, and the gallery's rights are given anew below, in the
-- order a new store has them.
DO $$
DECLARE
  old_grantee text;
  object text;
BEGIN
  FOREACH old_grantee IN ARRAY ARRAY['vantrel_app', 'vantrel_gallery'] LOOP
    CONTINUE WHEN NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = old_grantee);
    FOR object IN SELECT c.oid::regclass::text FROM pg_class c
                  WHERE c.relnamespace = current_schema()::regnamespace
                    AND (EXISTS (SELECT 1 FROM aclexplode(c.relacl) x WHERE x.grantee = old_grantee::regrole)
                         OR EXISTS (SELECT 1 FROM pg_attribute a, aclexplode(a.attacl) x
                                    WHERE a.attrelid = c.oid AND x.grantee = old_grantee::regrole)) LOOP
      EXECUTE format('REVOKE ALL ON %s FROM %I', object, old_grantee);
    END LOOP;
    FOR object IN SELECT p.oid::regprocedure::text FROM pg_proc p
                  WHERE p.pronamespace = current_schema()::regnamespace
                    AND EXISTS (SELECT 1 FROM aclexplode(p.proacl) x WHERE x.grantee = old_grantee::regrole) LOOP
      EXECUTE format('REVOKE ALL ON FUNCTION %s FROM %I', object, old_grantee);
    END LOOP;
    EXECUTE format('REVOKE ALL ON SCHEMA %I FROM %I', current_schema(), old_grantee);
  END LOOP;
END $$;

-- ---- who may touch what

-- Only the store's servers and the gallery's role connect to the database, so nobody else
-- LISTENs, NOTIFYs or holds a session there; and nobody but the installer makes objects: not in
-- the schema, and not temporary ones (the store needs none).
DO $$
BEGIN
  EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO vantrel_server, vantrel_gallery', current_database());
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC, vantrel_server, vantrel_gallery', current_schema());
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO vantrel_server', current_schema());
END $$;
GRANT SELECT ON schema_version, users, identities, zones, shares, share_participants, shared_zone_removals,
  records, tombstones, record_assets, record_refs, record_references, db_changes TO vantrel_server;
-- Ids the server took from a request could take numbers before the sequence reaches them: every
-- insert and every update names its columns, and no id column is among them, nor a change's
-- sequence number (the store numbers changes). Deletions, and removals from a shared database,
-- go through the functions.
GRANT INSERT (record_name, name) ON users TO vantrel_server;
GRANT INSERT (scope, owner, name) ON zones TO vantrel_server;
GRANT UPDATE (share) ON zones TO vantrel_server;
GRANT INSERT (zone, token, tag, fields, public_permission) ON shares TO vantrel_server;
GRANT UPDATE (tag, fields, public_permission) ON shares TO vantrel_server;
GRANT INSERT (zone, member, position, role, permission, acceptance) ON share_participants TO vantrel_server;
GRANT UPDATE (position, permission) ON share_participants TO vantrel_server;
GRANT INSERT (zone, name, type, tag, fields, created, creator, modified, modifier) ON records TO vantrel_server;
GRANT UPDATE (type, tag, fields, modified, modifier) ON records TO vantrel_server;
GRANT INSERT (zone, name, hash) ON record_assets TO vantrel_server;
GRANT INSERT (zone, name, target) ON record_refs TO vantrel_server;
GRANT INSERT (zone, name, field, target) ON record_references TO vantrel_server;
GRANT UPDATE (target) ON record_references TO vantrel_server;
-- The server's own tables: its users change through vt_add_user and vt_remove_user.
GRANT SELECT ON server_users TO vantrel_server;
GRANT SELECT, INSERT, UPDATE, DELETE ON server_devices, server_enrolment_codes, server_secrets TO vantrel_server;

DO $$
BEGIN
  EXECUTE format('GRANT USAGE ON ALL SEQUENCES IN SCHEMA %I TO vantrel_server', current_schema());
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA %I TO vantrel_server', current_schema());
END $$;
-- The store's inner steps run inside its own functions only. The directory spends look-ups
-- itself.
REVOKE EXECUTE ON FUNCTION vt_record_zone_change(bigint, integer), vt_take_sequence(bigint, bigint), vt_next_sequence(bigint),
  vt_holder(bigint, text), vt_hold(bigint, text, bigint, bigint, boolean), vt_lock_zone_row(bigint), vt_signal(text),
  vt_canonical_phone(text), vt_spend_lookup(), vt_directory_holder(text, text), vt_verify(text, text, text),
  vt_public_name_kept(), vt_take_turn(text), vt_record_bytes_checked(), vt_blob_bytes_checked() FROM vantrel_server;

-- Large objects sit outside row-level security and every bound above: only the store makes them.
DO $$
BEGIN
  REVOKE EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer), pg_catalog.lo_from_bytea(oid, bytea) FROM PUBLIC;
  EXECUTE format('GRANT EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer), '
                 'pg_catalog.lo_from_bytea(oid, bytea) TO %I', current_user);
END $$;

-- Changes are signalled through the store alone, within the share of the notification queue
-- that vt_signal keeps to. Other programs in this database that call pg_notify need a grant of
-- their own.
DO $$
BEGIN
  REVOKE EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) FROM PUBLIC;
  EXECUTE format('GRANT EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) TO %I', current_user);
END $$;

-- Advisory locks share one space per database: only the schema's owner takes them, inside the
-- store's functions (the turn of change numbers, the sweep's). Other programs in this database
-- that use them need a grant of their own.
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

-- The gallery web server, when it reads the database itself: public records by name or by
-- reference and their assets, and nothing else; the zones it sees are the public one. It looks
-- for withheld change signals too.
DO $$
BEGIN
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO vantrel_gallery', current_schema());
END $$;
GRANT SELECT ON schema_version, zones TO vantrel_gallery;
GRANT EXECUTE ON FUNCTION vt_user_record(text), vt_me(), vt_can_read(bigint), vt_presented_zone(),
  vt_asset_read(text, bigint, integer), vt_fetch_record(bigint, text),
  vt_query_by_reference(bigint, text, bigint, text, text), vt_withheld_since(text) TO vantrel_gallery;

UPDATE schema_version SET version = 11;
