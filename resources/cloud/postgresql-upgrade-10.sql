-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 9 to version 10, which keeps one valid user
-- from keeping the others waiting or waking them, and gives an address only to its user:
-- - a user whose sessions pass a store lock from one to the next has his turn bounded as one
--   session's is: a writer who waited that long ends his sessions that hold or wait for it, and
--   an invitee's acceptance waits for a zone's row the same bounded way;
-- - a participant who writes into a holder's zones takes quota turns of his own, so holding
--   them open stops none of the holder's own writes;
-- - each user's change channel has a random name that only he (and the gallery's role) reads;
-- - whether the store holds a blob is asked only for a blob the caller uploaded or may read;
-- - an e-mail address or phone number finds a user, and receives his shares, only once the
--   administrator verified it for him (vt_verify_address, vt_verify_phone); what clients claim
--   is kept, and nothing claimed before is taken as verified: the administrator verifies the
--   addresses he knows to be right (see the README);
-- - phone numbers are kept and compared in one form, with their country code;
-- - look-ups by address or number are bounded per user.
--
-- Apply once per environment, as a superuser, with the environment's schema first on the
-- search path:
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-upgrade-10.sql

DO $$
BEGIN
  IF (SELECT version FROM schema_version) <> 9 THEN
    RAISE EXCEPTION 'this store is not at schema version 9';
  END IF;
END $$;

-- Captured by every function created below (SET search_path FROM CURRENT).
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

-- ---- Lock turns

-- The sessions that hold a row a writer waits for: those its lock names and those the store
-- marked as its holders. When neither shows one, the row was locked outside the store's
-- functions, which only a zone's owner may (`owner_name`): one of his sessions holds it.
CREATE OR REPLACE FUNCTION vt_row_holder_sessions(kind text, key integer, locker xid, owner_name text) RETURNS integer[]
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holders integer[];
BEGIN
  PERFORM pg_stat_clear_snapshot();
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
  RETURN holders;
END $$;

-- Ends, once overdue, the sessions that hold a row a writer waits for.
CREATE OR REPLACE FUNCTION vt_end_row_holders(kind text, key integer, locker xid, owner_name text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_end_idle_transactions();
  PERFORM vt_end_if_overdue(h) FROM unnest(vt_row_holder_sessions(kind, key, locker, owner_name)) h;
END $$;

-- One user's sessions may pass a store lock from one to the next, each holding it for less than
-- the bound, and so keep everyone else out for good. A writer who waits therefore counts, for
-- each other user, how long that user's sessions held the lock during its wait, passed on or
-- not. Once one held it for longer than the bound, his turn is over: his sessions that hold the
-- lock or wait for it (marked as `kind`.waiting) are ended, and the writer goes next. A user's
-- own sessions never count against him here; each of them is bounded by itself. `counts` goes
-- from one look to the next: the time of the last look under "at", each user's seconds under
-- "users" by role name.
CREATE OR REPLACE FUNCTION vt_charge_holders(kind text, key integer, holders integer[], counts jsonb) RETURNS jsonb
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  stamp double precision := extract(epoch FROM clock_timestamp());
  spent double precision := stamp - (counts->>'at')::double precision;
  users jsonb := COALESCE(counts->'users', '{}');
  over text[] := '{}';
  holder_role text;
BEGIN
  PERFORM pg_stat_clear_snapshot();
  FOR holder_role IN SELECT DISTINCT a.usename::text FROM pg_stat_activity a
                     WHERE a.pid = ANY (holders) AND a.usename <> session_user LOOP
    users := jsonb_set(users, ARRAY[holder_role], to_jsonb(COALESCE((users->>holder_role)::double precision, 0) + spent));
    IF (users->>holder_role)::double precision > vt_limit('lock_hold_seconds', 30) THEN
      over := over || holder_role;
    END IF;
  END LOOP;
  IF cardinality(over) > 0 THEN
    -- Waited for, so that the lock is free when the writer looks again. Never a superuser's.
    PERFORM pg_terminate_backend(a.pid, 1000) FROM pg_stat_activity a JOIN pg_roles r ON r.oid = a.usesysid
      WHERE a.usename::text = ANY (over) AND a.pid <> pg_backend_pid() AND NOT r.rolsuper
        AND pg_has_role(a.usesysid, 'vantrel_app', 'MEMBER')
        AND (a.pid = ANY (holders) OR a.pid IN (
              SELECT l.pid FROM pg_locks l
              WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2
                AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())
                AND l.classid::bigint = (hashtext(current_schema() || '.' || kind || '.waiting')::bigint & 4294967295)
                AND l.objid::bigint = (key::bigint & 4294967295)));
  END IF;
  RETURN jsonb_build_object('at', stamp, 'users', users);
END $$;

-- Locks a zone's row until the writer commits; false when there is no such zone. While another
-- transaction holds it, the writer waits a second at a time and in between ends the holder once
-- overdue, and the sessions of a user whose turn is over. The row ends up locked by the
-- transaction itself, not by a subtransaction, whose id no session shows: a writer who waits
-- for the row tells its holder by the row's xmax.
CREATE OR REPLACE FUNCTION vt_lock_zone_row(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
DECLARE
  key integer := (z % 2147483647)::integer;
  counts jsonb := jsonb_build_object('at', extract(epoch FROM clock_timestamp()));
  locker xid;
  zone_owner text;
BEGIN
  PERFORM vt_end_idle_transactions();
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE SKIP LOCKED;
    IF FOUND THEN
      PERFORM vt_mark_holder('zones', key);
      RETURN true;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM zones WHERE id = z) THEN RETURN false; END IF;
    PERFORM vt_mark_holder('zones.waiting', key);
    BEGIN
      PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE;
    EXCEPTION WHEN lock_not_available THEN
      -- Only the transaction that holds this zone's row stops the writer.
      SELECT xmax, CASE WHEN scope = 2 THEN owner END INTO locker, zone_owner FROM zones WHERE id = z;
      PERFORM vt_end_row_holders('zones', key, locker, zone_owner);
      counts := vt_charge_holders('zones', key, vt_row_holder_sessions('zones', key, locker, zone_owner), counts);
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
  PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE;
  IF NOT FOUND THEN RETURN false; END IF;
  PERFORM vt_mark_holder('zones', key);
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
  PERFORM vt_me();
  IF NOT vt_can_write(z) THEN
    RAISE EXCEPTION 'no write access to zone %', z USING ERRCODE = 'insufficient_privilege';
  END IF;
  -- Far more than one request writes, far less than would end the numbers.
  IF how_many IS NULL OR how_many < 0 OR how_many > 1000000 THEN
    RAISE EXCEPTION 'cannot take % sequence numbers', how_many USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF NOT vt_lock_zone_row(z) THEN RETURN NULL; END IF;
  UPDATE zones SET seq = seq + how_many WHERE id = z RETURNING seq - how_many + 1 INTO first_taken;
  RETURN first_taken;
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
  -- The zone's row, taken as a writer takes it: whoever keeps it from the invitee is ended in time.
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

REVOKE ALL ON FUNCTION vt_row_holder_sessions(text, integer, xid, text), vt_charge_holders(text, integer, integer[], jsonb),
  vt_lock_zone_row(bigint) FROM PUBLIC;

-- ---- Quota turns

-- The bytes of all the holder's records, with every commit before this one.
CREATE OR REPLACE FUNCTION vt_record_bytes_checked() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  holder_name text := vt_holder(NEW.zone, NEW.creator);
  writer text := vt_user_record(session_user::text);
BEGIN
  IF vt_take_turn(CASE WHEN writer = holder_name THEN holder_name ELSE holder_name || ' by ' || writer END) THEN RETURN NULL; END IF;
  IF (SELECT sum(bytes) FROM holdings WHERE holder = holder_name) > vt_limit('record_bytes_per_user', 20000000000) THEN
    RAISE EXCEPTION 'the records take all the space the store gives one user (% bytes)', vt_limit('record_bytes_per_user', 20000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;

-- ---- Change signals

-- Each user hears of changes on a channel whose name nobody else can work out. Any role may
-- NOTIFY any channel and LISTEN on any, which no grant takes away: on a name that followed from
-- the login, another user could wake a client for nothing as often as he liked, or learn when
-- its user's zones change. The store's functions signal the channel; its user reads the name
-- through vt_change_channel, and so does the gallery's role, for any publisher.
CREATE TABLE IF NOT EXISTS change_channels (user_record text PRIMARY KEY, channel text NOT NULL UNIQUE);
ALTER TABLE change_channels ENABLE ROW LEVEL SECURITY;
ALTER TABLE change_channels FORCE ROW LEVEL SECURITY;

-- A user's channel, made on first use (128 random bits after the schema's name).
CREATE OR REPLACE FUNCTION vt_user_channel(who text) RETURNS text LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  found_channel text;
BEGIN
  SELECT channel INTO found_channel FROM change_channels WHERE user_record = who;
  IF found_channel IS NULL THEN
    INSERT INTO change_channels (user_record, channel)
      VALUES (who, current_schema() || '_changes_' || replace(gen_random_uuid()::text, '-', ''))
      ON CONFLICT (user_record) DO NOTHING;
    SELECT channel INTO found_channel FROM change_channels WHERE user_record = who;
  END IF;
  RETURN found_channel;
END $$;

-- The channel to LISTEN on for a user's changes: the caller's own, or, for the gallery's role,
-- any publisher's (NULL until he has one). Nobody else's.
CREATE OR REPLACE FUNCTION vt_change_channel(who text) RETURNS text LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT CASE WHEN who = vt_me() THEN vt_user_channel(who)
              WHEN pg_has_role(session_user, 'vantrel_gallery', 'MEMBER')
                THEN (SELECT channel FROM change_channels WHERE user_record = who) END $$;

-- Records a zone change for the database change lists and signals it when the transaction
-- commits, on the channel of each user who reads the zone (its owner and accepted
-- participants; for the public zone, the writer alone). Not for users: they call
-- vt_note_zone_changed.
CREATE OR REPLACE FUNCTION vt_record_zone_change(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
DECLARE
  turn integer := hashtext(current_schema() || '.db_changes');
  counts jsonb := jsonb_build_object('at', extract(epoch FROM clock_timestamp()));
  holders integer[];
BEGIN
  -- Writers of change numbers take turns until they commit, so a reader never sees a
  -- number while a smaller one is still to come.
  FOR attempt IN 1 .. vt_lock_waits() LOOP
    EXIT WHEN pg_try_advisory_xact_lock(turn, 1);
    PERFORM vt_mark_holder('db_changes.waiting', 1);
    BEGIN
      PERFORM pg_advisory_xact_lock(turn, 1);
      EXIT;
    EXCEPTION WHEN lock_not_available THEN
      holders := ARRAY(SELECT l.pid FROM pg_locks l
        WHERE l.locktype = 'advisory' AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())
          AND l.classid::bigint = (turn::bigint & 4294967295) AND l.objid::bigint = 1 AND l.objsubid = 2);
      PERFORM vt_end_if_overdue(h) FROM unnest(holders) h;
      counts := vt_charge_holders('db_changes', 1, holders, counts);
      IF attempt = vt_lock_waits() THEN RAISE; END IF;
    END;
  END LOOP;
  INSERT INTO db_changes (scope, owner, name, deleted) SELECT scope, owner, name, is_deleted FROM zones WHERE id = z
    ON CONFLICT (scope, owner, name) DO UPDATE SET id = nextval(pg_get_serial_sequence('db_changes', 'id')), deleted = EXCLUDED.deleted;
  PERFORM vt_signal(vt_user_channel(reader)) FROM (
    SELECT owner AS reader FROM zones WHERE id = z AND scope = 2
    UNION SELECT member FROM share_participants WHERE zone = z AND acceptance = 2
    UNION SELECT vt_user_record(session_user::text) WHERE vt_is_public(z)) readers;
END $$;

-- A user who lost a shared zone hears of it on his own channel.
CREATE OR REPLACE FUNCTION vt_notify_removal() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_signal(vt_user_channel(NEW.member));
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
  PERFORM vt_signal(vt_user_channel(owner)) FROM zones WHERE id = z;
  RETURN true;
END $$;

-- Every user has his channel before his client next listens.
SELECT vt_user_channel(record_name) FROM users;
REVOKE ALL ON FUNCTION vt_user_channel(text), vt_change_channel(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vt_change_channel(text) TO vantrel_app, vantrel_gallery;

-- ---- Blob answers

-- Whether the caller need not upload a blob again: he uploaded it, or the zone (when given, and
-- readable to him) lists it, and it is stored. The store is asked for the blob only then: the
-- answer, and the work it takes, say nothing of other users' blobs.
CREATE OR REPLACE FUNCTION vt_asset_known(z bigint, content_hash text) RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_user_record(session_user::text);
BEGIN
  IF NOT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = me) THEN
    IF z IS NULL OR NOT vt_can_read(z) THEN RETURN false; END IF;
    IF NOT EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash) THEN RETURN false; END IF;
  END IF;
  RETURN EXISTS (SELECT 1 FROM assets WHERE hash = content_hash);
END $$;

-- ---- Directory

-- An e-mail address or phone number is a user's only once the administrator verified it for him
-- (vt_verify_address, vt_verify_phone): what a client's settings say is a claim, which nobody
-- looks up and no share reaches, so an address never goes to whoever names it first. Phone
-- numbers are kept and compared in one form, "+" and the digits with the country code. Every
-- look-up by address or number is counted against its user, rolled back or not.

-- The addresses and numbers the administrator verified, each for one user.
CREATE TABLE IF NOT EXISTS verified_addresses (kind text NOT NULL CHECK (kind IN ('email', 'phone')), address text NOT NULL,
  holder text NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS verified_addresses_held ON verified_addresses (kind, lower(address));
CREATE INDEX IF NOT EXISTS verified_addresses_by_holder ON verified_addresses (holder);
ALTER TABLE verified_addresses ENABLE ROW LEVEL SECURITY;
ALTER TABLE verified_addresses FORCE ROW LEVEL SECURITY;

-- Each user's look-up budget is a sequence of its own, directory_budget<user record name>,
-- whose value is the moment (in milliseconds) his look-ups are paid up to: a sequence keeps what
-- a transaction sets even when it rolls back. A row here says which transaction made it; a
-- budget made by the caller's own transaction answers nothing, since rolling that back would
-- give a fresh one. The sequences belong to the store alone (no user is granted them).
CREATE TABLE IF NOT EXISTS directory_budgets (holder text PRIMARY KEY, made_by xid8 NOT NULL);
ALTER TABLE directory_budgets ENABLE ROW LEVEL SECURITY;
ALTER TABLE directory_budgets FORCE ROW LEVEL SECURITY;

-- A phone number in the directory's form: "+" and the digits with the country code, or '' when
-- the text is no number. Spaces, "-", ".", "/" and parentheses only help reading. A number
-- written with "+" or "00" carries its country code; any other is a national number of the
-- store's country (`phone_country_code` in store_limits, 1 by default), whose trunk prefix
-- (a leading 0, or 1 in country 1) is dropped.
CREATE OR REPLACE FUNCTION vt_canonical_phone(number text) RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  digits text := regexp_replace(COALESCE(number, ''), '[ ().\-/]', '', 'g');
  country text := vt_limit('phone_country_code', 1)::bigint::text;
BEGIN
  IF digits ~ '^\+[0-9]+$' THEN
    digits := substr(digits, 2);
  ELSIF digits ~ '^00[0-9]+$' THEN
    digits := substr(digits, 3);
  ELSIF digits ~ '^[0-9]+$' THEN
    digits := country || CASE WHEN country = '1' THEN regexp_replace(digits, '^1', '') ELSE regexp_replace(digits, '^0', '') END;
  ELSE
    RETURN '';
  END IF;
  -- With its country code no real number is shorter than 7 digits, and none is longer than 15.
  IF length(digits) < 7 OR length(digits) > 15 OR digits ~ '^0' THEN RETURN ''; END IF;
  RETURN '+' || digits;
END $$;

-- Takes one look-up from the caller's budget: `directory_lookups_at_once` in a row, and then
-- one each time `directory_lookups_per_hour` allows. Past it the look-up is refused, and nothing
-- is taken. Concurrent look-ups of one user take turns on his budget's row; nobody else waits.
CREATE OR REPLACE FUNCTION vt_spend_lookup() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
  made xid8;
  budget regclass;
  step bigint := ceil(3600000 / greatest(vt_limit('directory_lookups_per_hour', 600), 1));
  slack bigint := step * (greatest(floor(vt_limit('directory_lookups_at_once', 60)), 1) - 1);
  now_ms bigint := floor(extract(epoch FROM clock_timestamp()) * 1000);
  paid bigint;
BEGIN
  SELECT made_by INTO made FROM directory_budgets WHERE holder = me FOR UPDATE;
  budget := to_regclass(format('%I.%I', current_schema(), 'directory_budget' || me));
  IF made IS NULL OR made = pg_current_xact_id() OR budget IS NULL THEN
    RAISE EXCEPTION 'the user directory answers a user once his connection entered him in it'
      USING ERRCODE = 'object_not_in_prerequisite_state';
  END IF;
  EXECUTE format('SELECT last_value FROM %s', budget) INTO paid;
  paid := greatest(paid, now_ms);
  IF paid - now_ms > slack THEN
    RAISE EXCEPTION 'too many look-ups in the user directory: try again in % seconds', ceil((paid - now_ms - slack) / 1000.0)
      USING ERRCODE = 'VT007';
  END IF;
  PERFORM setval(budget, paid + step);
END $$;

-- The user directory answers one user at a time: by record name to those who know him, with
-- the address and number verified for him (the one he claims first, when it is among them).
CREATE OR REPLACE FUNCTION vt_identity(user_record text) RETURNS TABLE (email text, given text, family text, phone text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE((SELECT v.address FROM verified_addresses v WHERE v.holder = u.record_name AND v.kind = 'email'
                   ORDER BY COALESCE(lower(v.address) = lower(i.email), false) DESC, v.address LIMIT 1), ''),
         COALESCE(i.given, ''), COALESCE(i.family, ''),
         COALESCE((SELECT v.address FROM verified_addresses v WHERE v.holder = u.record_name AND v.kind = 'phone'
                   ORDER BY COALESCE(v.address = i.phone, false) DESC, v.address LIMIT 1), '')
  FROM users u LEFT JOIN identities i ON i.record_name = u.record_name WHERE u.record_name = user_record AND vt_knows_user(user_record) $$;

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
  INSERT INTO directory_finds (finder, found) VALUES (vt_user_record(session_user::text), found_holder) ON CONFLICT DO NOTHING;
  RETURN found_holder;
END $$;

CREATE OR REPLACE FUNCTION vt_identity_by_email(address text) RETURNS text LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_directory_holder('email', btrim(COALESCE(address, ''))) $$;

CREATE OR REPLACE FUNCTION vt_identity_by_phone(number text) RETURNS text LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_directory_holder('phone', vt_canonical_phone(number)) $$;

-- Enters the caller in the directory with what his settings claim (a NULL e-mail keeps what it
-- knows): an address, a number in the directory's form (or none), and a name cut to a length no
-- real name reaches. A claim gives nothing until the administrator verifies it. The first entry
-- makes his look-up budget.
CREATE OR REPLACE FUNCTION vt_enter_directory(address text, given_name text, family_name text, number text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  me text := vt_me();
BEGIN
  -- A second session of the same user waits here for the first to commit, and makes nothing.
  INSERT INTO directory_budgets (holder, made_by) VALUES (me, pg_current_xact_id()) ON CONFLICT DO NOTHING;
  IF FOUND THEN
    -- A budget left by an earlier entry that was taken away starts afresh.
    EXECUTE format('CREATE SEQUENCE IF NOT EXISTS %I.%I MINVALUE 0 START 0', current_schema(), 'directory_budget' || me);
    EXECUTE format('REVOKE ALL ON SEQUENCE %I.%I FROM PUBLIC', current_schema(), 'directory_budget' || me);
    PERFORM setval(format('%I.%I', current_schema(), 'directory_budget' || me)::regclass, 0);
  END IF;
  IF address IS NULL THEN
    INSERT INTO identities (record_name, email, given, family) VALUES (me, '', '', '') ON CONFLICT DO NOTHING;
    RETURN;
  END IF;
  INSERT INTO identities (record_name, email, given, family, phone)
    VALUES (me, left(btrim(address), 320), left(COALESCE(given_name, ''), 256), left(COALESCE(family_name, ''), 256),
            vt_canonical_phone(number))
    ON CONFLICT (record_name) DO UPDATE SET email = EXCLUDED.email, given = EXCLUDED.given, family = EXCLUDED.family,
      phone = EXCLUDED.phone;
END $$;

-- The administrator's step: the address (vt_verify_address) or number (vt_verify_phone) is the
-- user's from now on, whoever claimed or held it before; the user need not have connected yet.
-- Taken back with DELETE FROM verified_addresses WHERE lower(address) = lower(…).
CREATE OR REPLACE FUNCTION vt_verify(role_name text, address_kind text, verified text) RETURNS void LANGUAGE plpgsql
  SET search_path FROM CURRENT AS $$
DECLARE
  holder_record text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = role_name AND r.rolcanlogin AND pg_has_role(r.oid, 'vantrel_app', 'MEMBER')) THEN
    RAISE EXCEPTION 'no user role %: a user is a login role in vantrel_app', role_name USING ERRCODE = 'undefined_object';
  END IF;
  holder_record := vt_user_record(role_name);
  INSERT INTO users (record_name, name) VALUES (holder_record, role_name) ON CONFLICT DO NOTHING;
  INSERT INTO verified_addresses (kind, address, holder) VALUES (address_kind, verified, holder_record)
    ON CONFLICT (kind, lower(address)) DO UPDATE SET address = EXCLUDED.address, holder = EXCLUDED.holder;
END $$;

CREATE OR REPLACE FUNCTION vt_verify_address(role_name text, email text) RETURNS void LANGUAGE plpgsql
  SET search_path FROM CURRENT AS $$
BEGIN
  email := btrim(COALESCE(email, ''));
  IF email !~ '^[^@[:space:]]+@[^@[:space:]]+$' OR length(email) > 320 THEN
    RAISE EXCEPTION '"%" is not an e-mail address', email USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(role_name, 'email', email);
END $$;

CREATE OR REPLACE FUNCTION vt_verify_phone(role_name text, number text) RETURNS void LANGUAGE plpgsql
  SET search_path FROM CURRENT AS $$
DECLARE
  canonical text := vt_canonical_phone(number);
BEGIN
  IF canonical = '' THEN
    RAISE EXCEPTION '"%" is not a phone number', number USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(role_name, 'phone', canonical);
END $$;

-- Claims no longer hold an address against anyone, and the numbers claimed so far take the
-- directory's form. None of them is verified: before this version an address went to whoever
-- named it first.
DROP INDEX IF EXISTS identities_email_held;
DROP INDEX IF EXISTS identities_phone_held;
UPDATE identities SET phone = vt_canonical_phone(phone) WHERE phone <> '';

REVOKE ALL ON FUNCTION vt_canonical_phone(text), vt_spend_lookup(), vt_directory_holder(text, text), vt_verify(text, text, text),
  vt_verify_address(text, text), vt_verify_phone(text, text) FROM PUBLIC;

-- As every script does: nobody makes temporary objects, which a database made later from a
-- template could have let in again.
DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END $$;

UPDATE schema_version SET version = 10;
