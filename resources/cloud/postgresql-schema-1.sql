-- SPDX-License-Identifier: GPL-3.0-or-later
-- The Vantrel cloud store on PostgreSQL, schema version 11 (the file keeps the name the set-up
-- instructions give it; a store installed at an older version is brought up with
-- postgresql-upgrade-2.sql, postgresql-upgrade-3.sql, postgresql-upgrade-4.sql,
-- postgresql-upgrade-5.sql, postgresql-upgrade-6.sql, postgresql-upgrade-7.sql, postgresql-upgrade-8.sql,
-- postgresql-upgrade-9.sql, postgresql-upgrade-10.sql and postgresql-upgrade-11.sql, in that order;
-- `vantrel-store upgrade` does all of it).
--
-- Apply once per environment, as a superuser (or a role with BYPASSRLS that may create
-- large objects), with the environment's schema first on the search path:
--   psql -d vantrel -c 'CREATE SCHEMA vantrel_development'
--   PGOPTIONS='-c search_path=vantrel_development' psql -d vantrel -v ON_ERROR_STOP=1 -f postgresql-schema-1.sql
-- Every object goes into that schema; the functions keep it, then pg_temp, as their search path.
-- The script takes the rights to connect to the database and to create temporary objects in it
-- away from PUBLIC. A database made later from this one as a template does not inherit that: run
--   REVOKE CONNECT, TEMPORARY ON DATABASE <name> FROM PUBLIC
-- on it too.
-- Only the store server reaches the store: it logs in as a role of the group vantrel_server and
-- names, at the start of each transaction, the user it works for
-- (set_config('vantrel.user', <user record name>, true)). Users have no role of their own. The
-- server's role owns nothing, and row-level security, forced on every table, decides what each
-- user it names sees and writes, as a second wall behind the server's own checks.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_server') THEN
    CREATE ROLE vantrel_server NOLOGIN;
  END IF;
  -- The public gallery web server may read as this role, which can only SELECT.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_gallery') THEN
    CREATE ROLE vantrel_gallery LOGIN;
  END IF;
END $$;
ALTER ROLE vantrel_gallery SET default_transaction_read_only = on;

-- Every function below captures this search path (SET search_path FROM CURRENT): the schema,
-- then pg_temp last. Left implicit, pg_temp is searched first for tables, and a user's
-- temporary table would stand in for ours inside a function that runs as the owner.
SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', false);

CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version VALUES (11);

CREATE TABLE users (record_name text PRIMARY KEY, name text NOT NULL UNIQUE);
CREATE TABLE identities (record_name text PRIMARY KEY, email text NOT NULL, given text NOT NULL, family text NOT NULL,
  phone text NOT NULL DEFAULT '');
CREATE INDEX identities_by_email ON identities (lower(email));
CREATE INDEX identities_by_phone ON identities (phone);
-- Whom each user found by an address or number (vt_identity_by_email, _by_phone).
CREATE TABLE directory_finds (finder text NOT NULL, found text NOT NULL, PRIMARY KEY (finder, found));
CREATE TABLE zones (
  id bigserial PRIMARY KEY,
  scope integer NOT NULL, owner text NOT NULL, name text NOT NULL,
  seq bigint NOT NULL DEFAULT 0, share text,
  UNIQUE (scope, owner, name));
CREATE TABLE shares (
  zone bigint PRIMARY KEY REFERENCES zones(id) ON DELETE CASCADE, token text NOT NULL UNIQUE,
  tag text NOT NULL, fields text NOT NULL, public_permission integer NOT NULL DEFAULT 1);
CREATE TABLE share_participants (
  zone bigint NOT NULL REFERENCES zones(id) ON DELETE CASCADE, member text NOT NULL, position integer NOT NULL,
  role integer NOT NULL, permission integer NOT NULL, acceptance integer NOT NULL, PRIMARY KEY (zone, member));
CREATE INDEX share_participants_by_member ON share_participants (member);
CREATE TABLE shared_zone_removals (
  id bigserial PRIMARY KEY, member text NOT NULL, owner text NOT NULL, name text NOT NULL);
CREATE TABLE records (
  rid bigserial UNIQUE,
  zone bigint NOT NULL REFERENCES zones(id) ON DELETE CASCADE, name text NOT NULL,
  type text NOT NULL, tag text NOT NULL, fields text NOT NULL,
  created double precision NOT NULL, creator text NOT NULL, modified double precision NOT NULL, modifier text NOT NULL,
  seq bigint NOT NULL, PRIMARY KEY (zone, name));
CREATE INDEX records_by_seq ON records (zone, seq);
CREATE INDEX records_by_type ON records (zone, type, rid);
CREATE TABLE tombstones (
  zone bigint NOT NULL REFERENCES zones(id) ON DELETE CASCADE, name text NOT NULL,
  type text NOT NULL, seq bigint NOT NULL, holder text NOT NULL DEFAULT '', PRIMARY KEY (zone, name));
CREATE INDEX tombstones_by_seq ON tombstones (zone, seq);
CREATE TABLE record_assets (
  zone bigint NOT NULL, name text NOT NULL, hash text NOT NULL, PRIMARY KEY (zone, name, hash),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX record_assets_by_hash ON record_assets (hash);
CREATE TABLE record_refs (
  zone bigint NOT NULL, name text NOT NULL, target text NOT NULL, PRIMARY KEY (zone, name, target),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX record_refs_by_target ON record_refs (zone, target);
-- Every reference into the record's own zone, so that a query by reference reads only the
-- records that hold it.
CREATE TABLE record_references (
  zone bigint NOT NULL, name text NOT NULL, field text NOT NULL, target text NOT NULL, PRIMARY KEY (zone, name, field),
  FOREIGN KEY (zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);
CREATE INDEX record_references_by_target ON record_references (zone, field, target);
-- Blobs are large objects owned by the schema's owner; users reach them only through the
-- functions below, because row-level security does not cover large objects.
CREATE TABLE assets (hash text PRIMARY KEY, object oid NOT NULL, size bigint NOT NULL, unused_since double precision);
CREATE TABLE asset_uploads (object oid PRIMARY KEY, uploader text NOT NULL, size bigint NOT NULL DEFAULT 0,
  started double precision NOT NULL DEFAULT extract(epoch FROM now()));
-- Who has sent a blob's bytes (user record names): a record lists a hash only when its writer
-- did, or when its zone already lists it, since knowing a hash proves nothing.
CREATE TABLE asset_uploaders (hash text NOT NULL, uploader text NOT NULL, PRIMARY KEY (hash, uploader));
-- The bytes of the blobs each user sent that the store keeps.
CREATE TABLE blob_holdings (holder text PRIMARY KEY, bytes bigint NOT NULL DEFAULT 0);
-- What the sweep let go of each user's blobs, until his next upload takes it off his count: the
-- sweep, which anyone may run, never holds a lock that another user's upload waits for.
CREATE TABLE blob_releases (holder text NOT NULL, bytes bigint NOT NULL);
CREATE INDEX blob_releases_by_holder ON blob_releases (holder);
-- The records and tombstones (entries) each holder keeps in each zone, and their bytes.
CREATE TABLE holdings (
  holder text NOT NULL, zone bigint NOT NULL REFERENCES zones(id) ON DELETE CASCADE,
  entries bigint NOT NULL DEFAULT 0, bytes bigint NOT NULL DEFAULT 0, PRIMARY KEY (holder, zone));
CREATE INDEX holdings_by_zone ON holdings (zone);
CREATE TABLE db_changes (
  id bigserial PRIMARY KEY, scope integer NOT NULL, owner text NOT NULL, name text NOT NULL,
  deleted integer NOT NULL, UNIQUE (scope, owner, name));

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

-- The public database's one zone.
INSERT INTO zones (scope, owner, name) VALUES (1, '_public', '_defaultZone');

-- ---- who is asking

-- The user record name of a role, as the client computes it.
CREATE FUNCTION vt_user_record(role_name text) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  SET search_path FROM CURRENT AS $$
  SELECT '_' || left(encode(sha256(convert_to('vantrel-user:' || role_name, 'UTF8')), 'hex'), 32) $$;

-- Who is asking. In a session of the store server's role, the user it named for this
-- transaction, who must be one of its users: a transaction that names nobody, or someone the
-- server does not know, is refused. Any other role counts as itself, under a name no user
-- record has, so a login of its own opens nothing of anyone's; so does a superuser who names
-- nobody (the administrator at work). Never a role taken with SET ROLE: policies and functions
-- agree on one caller.
CREATE FUNCTION vt_me() RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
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
CREATE FUNCTION vt_can_read(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND (scope = 1 OR owner = vt_me()))
      OR EXISTS (SELECT 1 FROM share_participants WHERE zone = z AND member = vt_me() AND acceptance = 2) $$;

CREATE FUNCTION vt_can_write(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND (scope = 1 OR owner = vt_me()))
      OR EXISTS (SELECT 1 FROM share_participants WHERE zone = z AND member = vt_me()
                 AND acceptance = 2 AND permission = 3) $$;

CREATE FUNCTION vt_owns(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 2 AND owner = vt_me()) $$;

-- In the public zone only a record's creator changes or deletes it.
CREATE FUNCTION vt_may_change(z bigint, record_creator text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_can_write(z) AND (NOT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 1)
                              OR record_creator = vt_me()) $$;

-- The rows kept beside a record (its assets, deleteSelf references and reference index)
-- follow it: whoever may change the record writes them.
CREATE FUNCTION vt_may_change_record(z bigint, record_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM records WHERE zone = z AND name = record_name AND vt_may_change(zone, creator)) $$;

-- The zone whose invitation URL the caller presented in this transaction
-- (set_config('vantrel.share_token', token, true)): an invitee reads the share before accepting.
CREATE FUNCTION vt_presented_zone() RETURNS bigint LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT zone FROM shares WHERE token = current_setting('vantrel.share_token', true) $$;

CREATE FUNCTION vt_can_read_named(s integer, o text, n text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT o = vt_me()
      OR EXISTS (SELECT 1 FROM zones z WHERE z.scope = s AND z.owner = o AND z.name = n AND vt_can_read(z.id)) $$;

CREATE FUNCTION vt_is_public(z bigint) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM zones WHERE id = z AND scope = 1) $$;

-- A plain SELECT lists the public zone's records only to their creator: others read one by
-- its ID or by a reference to it, through the functions below.
CREATE FUNCTION vt_can_read_row(z bigint, record_creator text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_can_read(z) AND (record_creator = vt_me() OR NOT vt_is_public(z)) $$;

-- The rows beside a record are read as the record is.
CREATE FUNCTION vt_can_read_record(z bigint, record_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM records WHERE zone = z AND name = record_name AND vt_can_read_row(zone, creator)) $$;

-- In the public zone a record points only at records of its own creator, so nobody adds
-- photos to another user's gallery. A target not (yet) stored is let through: the query by
-- reference keeps only records of the target's creator.
CREATE FUNCTION vt_may_reference(z bigint, record_name text, target_name text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT NOT vt_is_public(z)
      OR NOT EXISTS (SELECT 1 FROM records t WHERE t.zone = z AND t.name = target_name
                     AND t.creator IS DISTINCT FROM (SELECT r.creator FROM records r WHERE r.zone = z AND r.name = record_name)) $$;

-- A record lists a blob that its writer uploaded, or one its zone, which he reads, lists already.
CREATE FUNCTION vt_may_list_asset(z bigint, content_hash text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT EXISTS (SELECT 1 FROM asset_uploaders WHERE hash = content_hash AND uploader = vt_me())
      OR (vt_can_read(z) AND EXISTS (SELECT 1 FROM record_assets WHERE zone = z AND hash = content_hash)) $$;

-- ---- reading what a plain SELECT does not list

-- One record by its ID, in any zone the caller reads.
CREATE FUNCTION vt_fetch_record(z bigint, record_name text) RETURNS SETOF records LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT * FROM records WHERE zone = z AND name = record_name AND vt_can_read(z) $$;

-- The records of a type whose reference field points at a record of the zone (a gallery's
-- photos), after a position. In the public zone only those of the target's creator count.
CREATE FUNCTION vt_query_by_reference(z bigint, record_type text, after_rid bigint, ref_field text, ref_target text)
  RETURNS SETOF records LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT r.* FROM record_references x JOIN records r ON r.zone = x.zone AND r.name = x.name
  WHERE x.zone = z AND vt_can_read(z) AND r.type = record_type AND r.rid > after_rid AND x.field = ref_field AND x.target = ref_target
    AND (NOT vt_is_public(z) OR r.creator = (SELECT t.creator FROM records t WHERE t.zone = z AND t.name = ref_target))
  ORDER BY r.rid $$;

-- Whom the caller may see in the directory by record name: himself, whoever he found by an
-- exact address or number, and the people of a zone he owns, was invited to or presents the
-- invitation of (its owner and participants, invited or accepted). Record names follow from
-- login names, which every user can list, so a name alone opens nothing.
CREATE FUNCTION vt_knows_user(user_record text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT user_record = vt_me()
      OR EXISTS (SELECT 1 FROM directory_finds WHERE finder = vt_me() AND found = user_record)
      OR EXISTS (SELECT 1 FROM (SELECT id AS zone FROM zones WHERE scope = 2 AND owner = vt_me()
                                UNION SELECT zone FROM share_participants WHERE member = vt_me()
                                UNION SELECT vt_presented_zone()) mine
                 WHERE EXISTS (SELECT 1 FROM zones z WHERE z.id = mine.zone AND z.scope = 2 AND z.owner = user_record)
                    OR EXISTS (SELECT 1 FROM share_participants p WHERE p.zone = mine.zone AND p.member = user_record)) $$;

-- ---- store limits

-- The store's bounds are the store server's (the "limits" of its configuration file): it sets
-- each in its sessions as vantrel.limit_<name>. A bound it does not set, and any bound in a
-- session of another role (the gallery's), is the default the caller names.
CREATE FUNCTION vt_limit(limit_name text, fallback double precision) RETURNS double precision LANGUAGE sql STABLE
  SET search_path FROM CURRENT AS $$
  SELECT COALESCE(NULLIF(current_setting('vantrel.limit_' || limit_name, true), '')::double precision, fallback) $$;

-- A writer locks a zone's row until he commits; false when there is no such zone. The wait is
-- bounded by the server's own session settings (lock_timeout), as all of its transactions are.
CREATE FUNCTION vt_lock_zone_row(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM 1 FROM zones WHERE id = z FOR NO KEY UPDATE;
  RETURN FOUND;
END $$;

-- ---- Directory

-- An e-mail address or phone number is a user's only once the administrator verified it for him
-- (vt_verify_address, vt_verify_phone): what a client's settings say is a claim, which nobody
-- looks up and no share reaches, so an address never goes to whoever names it first. Phone
-- numbers are kept and compared in one form, "+" and the digits with the country code. Every
-- look-up by address or number is counted against its user, rolled back or not.

-- The addresses and numbers the administrator verified, each for one user.
CREATE TABLE verified_addresses (kind text NOT NULL CHECK (kind IN ('email', 'phone')), address text NOT NULL,
  holder text NOT NULL);
CREATE UNIQUE INDEX verified_addresses_held ON verified_addresses (kind, lower(address));
CREATE INDEX verified_addresses_by_holder ON verified_addresses (holder);
ALTER TABLE verified_addresses ENABLE ROW LEVEL SECURITY;
ALTER TABLE verified_addresses FORCE ROW LEVEL SECURITY;

-- Each user's look-up budget is a sequence of its own, directory_budget<user record name>,
-- whose value is the moment (in milliseconds) his look-ups are paid up to: a sequence keeps what
-- a transaction sets even when it rolls back. A row here says which transaction made it; a
-- budget made by the caller's own transaction answers nothing, since rolling that back would
-- give a fresh one. The sequences belong to the store alone (no user is granted them).
CREATE TABLE directory_budgets (holder text PRIMARY KEY, made_by xid8 NOT NULL);
ALTER TABLE directory_budgets ENABLE ROW LEVEL SECURITY;
ALTER TABLE directory_budgets FORCE ROW LEVEL SECURITY;

-- A phone number in the directory's form: "+" and the digits with the country code, or '' when
-- the text is no number. Spaces, "-", ".", "/" and parentheses only help reading. A number
-- written with "+" or "00" carries its country code; any other is a national number of the
-- store's country (the bound `phone_country_code`, 1 by default), whose trunk prefix
-- (a leading 0, or 1 in country 1) is dropped.
CREATE FUNCTION vt_canonical_phone(number text) RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER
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
CREATE FUNCTION vt_spend_lookup() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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
CREATE FUNCTION vt_identity(user_record text) RETURNS TABLE (email text, given text, family text, phone text)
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
CREATE FUNCTION vt_directory_holder(address_kind text, wanted text) RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER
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

CREATE FUNCTION vt_identity_by_email(address text) RETURNS text LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_directory_holder('email', btrim(COALESCE(address, ''))) $$;

CREATE FUNCTION vt_identity_by_phone(number text) RETURNS text LANGUAGE sql VOLATILE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_directory_holder('phone', vt_canonical_phone(number)) $$;

-- Enters the caller in the directory with what his settings claim (a NULL e-mail keeps what it
-- knows): an address, a number in the directory's form (or none), and a name cut to a length no
-- real name reaches. A claim gives nothing until the administrator verifies it. The first entry
-- makes his look-up budget.
CREATE FUNCTION vt_enter_directory(address text, given_name text, family_name text, number text) RETURNS void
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

-- The server's own acts (its users, a download it authorised) are never done in a transaction
-- that works for a user.
CREATE FUNCTION vt_server_own_act() RETURNS void LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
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
CREATE FUNCTION vt_add_user(user_name text, email text DEFAULT '', phone text DEFAULT '', display_name text DEFAULT '')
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

CREATE FUNCTION vt_remove_user(user_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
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
CREATE FUNCTION vt_verify(user_name text, address_kind text, verified text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

CREATE FUNCTION vt_verify_address(user_name text, email text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  email := btrim(COALESCE(email, ''));
  IF email !~ '^[^@[:space:]]+@[^@[:space:]]+$' OR length(email) > 320 THEN
    RAISE EXCEPTION '"%" is not an e-mail address', email USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(user_name, 'email', email);
END $$;

CREATE FUNCTION vt_verify_phone(user_name text, number text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  canonical text := vt_canonical_phone(number);
BEGIN
  IF canonical = '' THEN
    RAISE EXCEPTION '"%" is not a phone number', number USING ERRCODE = 'invalid_parameter_value';
  END IF;
  PERFORM vt_verify(user_name, 'phone', canonical);
END $$;

-- ---- change signals never hold up a write

-- PostgreSQL keeps the notifications of the whole server in one queue until its slowest
-- listener has read them, and every commit that notifies fails while the queue is full. So a
-- write signals only while the queue is less full than `notify_queue_share`. Past that it notes
-- the signal withheld, for the listeners that look for such notes every few seconds.

-- The transactions whose signals were withheld. A note is kept for an hour; listeners look far
-- more often, and one that has not looked for half an hour takes it that it missed one.
CREATE TABLE withheld_signals (xid xid8 PRIMARY KEY, noted timestamptz NOT NULL DEFAULT now());
ALTER TABLE withheld_signals ENABLE ROW LEVEL SECURITY;
ALTER TABLE withheld_signals FORCE ROW LEVEL SECURITY;

-- Signals a change to a user's store when the commit will find room in the queue, on the
-- schema's one channel (<schema>_changes) with the user's record name as its text; otherwise
-- notes it withheld. Only the store's servers and the gallery's role may connect to the
-- database, so nobody else LISTENs or NOTIFYs there.
CREATE FUNCTION vt_signal(reader text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

-- For a client that looks for withheld signals: whether one was withheld by a transaction that
-- the snapshot it saw last did not show (never on the first look, when `seen` is NULL), and the
-- snapshot to pass next time. Notes commit with their writes, so whichever look first shows a
-- note comes after the write it stands for.
CREATE FUNCTION vt_withheld_since(seen text, OUT withheld boolean, OUT snapshot text) LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT seen IS NOT NULL AND EXISTS (
           SELECT 1 FROM withheld_signals
           WHERE xid >= pg_snapshot_xmin(seen::pg_snapshot) AND NOT pg_visible_in_snapshot(xid, seen::pg_snapshot)),
         pg_current_snapshot()::text $$;

-- ---- change signal

-- Records a zone change for the database change lists and signals it when the transaction
-- commits, to each user who reads the zone (its owner and accepted participants; for the
-- public zone, the writer alone). Not for users: they call
-- vt_note_zone_changed.
CREATE FUNCTION vt_record_zone_change(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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
CREATE FUNCTION vt_notify_removal() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_signal(NEW.member);
  RETURN NULL;
END $$;
CREATE TRIGGER shared_zone_removals_notify AFTER INSERT ON shared_zone_removals FOR EACH ROW EXECUTE FUNCTION vt_notify_removal();

-- A zone's deletion is recorded by vt_delete_zone when the zone really goes, so that nobody
-- makes the others' copies of a zone disappear that is still there.
CREATE FUNCTION vt_note_zone_changed(z bigint, is_deleted integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

-- ---- shares: accepting and leaving are the participant's own acts

-- 0 accepted (or already), 1 not invited, 2 no such share.
CREATE FUNCTION vt_accept(share_token text) RETURNS integer LANGUAGE plpgsql SECURITY DEFINER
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

CREATE FUNCTION vt_leave(z bigint) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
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

-- A writer takes `how_many` sequence numbers of a zone and gets the first. The zone row stays
-- locked until the writer commits, so two writers never take the same number and a reader
-- never sees a number while a smaller one is still to come. count 0 only takes the lock.
-- Users cannot UPDATE the sequence themselves: a writer could otherwise end a zone's numbers.
CREATE FUNCTION vt_take_sequence(z bigint, how_many bigint) RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER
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

-- The zone's next sequence number, taken under its row lock, which the writer holds until he
-- commits (vt_lock_zone takes it first, so this never waits for a working client).
CREATE FUNCTION vt_next_sequence(z bigint) RETURNS bigint LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  UPDATE zones SET seq = seq + 1 WHERE id = z RETURNING seq $$;

-- A writer locks the zone's row until he commits and learns its sequence number; the numbers of
-- his changes are taken as he writes them.
CREATE FUNCTION vt_lock_zone(z bigint) RETURNS bigint LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT vt_take_sequence(z, 0) - 1 $$;

-- Only the owner renames, moves or re-shares a zone; its sequence only moves forward.
CREATE FUNCTION vt_zones_guard() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF (NEW.scope, NEW.owner, NEW.name, NEW.share) IS DISTINCT FROM (OLD.scope, OLD.owner, OLD.name, OLD.share)
     AND OLD.owner <> vt_me() THEN
    RAISE EXCEPTION 'only the owner changes a zone' USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF NEW.seq < OLD.seq THEN
    RAISE EXCEPTION 'a zone sequence never goes back' USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER zones_guard BEFORE UPDATE ON zones FOR EACH ROW EXECUTE FUNCTION vt_zones_guard();

-- ---- writes that go through the store

-- Only the participant accepts (vt_accept) and leaves (vt_leave), which run as the owner of the
-- table; the zone's owner invites a private user, pending, and changes permission and order.
CREATE FUNCTION vt_participants_guard() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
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
CREATE TRIGGER share_participants_guard BEFORE INSERT OR UPDATE ON share_participants
  FOR EACH ROW EXECUTE FUNCTION vt_participants_guard();

-- The owner takes a participant off his share; one who had accepted it loses the zone.
CREATE FUNCTION vt_remove_participant(z bigint, user_record text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

-- The owner ends the zone's share: those who accepted it lose the zone.
CREATE FUNCTION vt_end_share(z bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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
CREATE FUNCTION vt_delete_zone(z bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
BEGIN
  IF NOT vt_owns(z) THEN
    RAISE EXCEPTION 'only the owner deletes a zone' USING ERRCODE = 'insufficient_privilege';
  END IF;
  PERFORM vt_end_share(z);
  PERFORM vt_record_zone_change(z, 1);
  DELETE FROM zones WHERE id = z;
END $$;

-- Deletes a record the caller may change and leaves its tombstone at the zone's next number;
-- false when there is no such record. The zone's lock comes first, as for every write, so that
-- what the zone holds is counted by one writer at a time.
CREATE FUNCTION vt_delete_record(z bigint, record_name text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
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

-- A record no longer lists a blob.
CREATE FUNCTION vt_unlist_asset(z bigint, record_name text, content_hash text) RETURNS void LANGUAGE sql SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  DELETE FROM record_assets WHERE zone = z AND name = record_name AND hash = content_hash AND vt_may_change_record(z, record_name) $$;

-- A saved record's name has no tombstone, and a changed record's references are written anew.
CREATE FUNCTION vt_records_written() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM tombstones WHERE zone = NEW.zone AND name = NEW.name;
  IF TG_OP = 'UPDATE' THEN
    DELETE FROM record_refs WHERE zone = NEW.zone AND name = NEW.name;
    DELETE FROM record_references WHERE zone = NEW.zone AND name = NEW.name;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER records_written AFTER INSERT OR UPDATE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_written();

-- ---- assets

-- A user's open uploads are bounded, and so is one blob's size.
CREATE FUNCTION vt_asset_begin() RETURNS oid LANGUAGE plpgsql VOLATILE SECURITY DEFINER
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
CREATE FUNCTION vt_blob_bytes_held() RETURNS bigint LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$
  SELECT COALESCE((SELECT bytes FROM blob_holdings WHERE holder = vt_me()), 0)
       - COALESCE((SELECT sum(bytes) FROM blob_releases WHERE holder = vt_me()), 0)
       + COALESCE((SELECT sum(size) FROM asset_uploads WHERE uploader = vt_me()), 0) $$;

CREATE FUNCTION vt_asset_append(o oid, chunk bytea) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

-- Whose quota a record counts against: in the public zone its creator's, elsewhere the zone
-- owner's, whoever wrote it (a writer of a shared zone fills its owner's store, as he was let).
CREATE FUNCTION vt_holder(z bigint, record_creator text) RETURNS text LANGUAGE sql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
  SELECT CASE WHEN scope = 1 THEN record_creator ELSE owner END FROM zones WHERE id = z $$;

-- What a row weighs against its holder's quota: the bytes of its texts.
CREATE FUNCTION vt_weight(VARIADIC texts text[]) RETURNS bigint LANGUAGE sql IMMUTABLE
  SET search_path FROM CURRENT AS $$
  SELECT COALESCE(sum(octet_length(t)), 0)::bigint FROM unnest(texts) t $$;

-- Adds entries and bytes to what a holder keeps in a zone (negative counts take them off). With
-- `checked`, refuses what would pass his bounds: a photographer's whole library is far from both.
CREATE FUNCTION vt_hold(z bigint, holder_name text, more_entries bigint, more_bytes bigint, checked boolean)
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
CREATE FUNCTION vt_records_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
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
CREATE TRIGGER records_bounded BEFORE INSERT OR UPDATE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_bounded();

CREATE FUNCTION vt_records_released() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM vt_hold(OLD.zone, vt_holder(OLD.zone, OLD.creator), -1, -vt_weight(OLD.name, OLD.type, OLD.tag, OLD.fields), false);
  RETURN NULL;
END $$;
CREATE TRIGGER records_released AFTER DELETE ON records FOR EACH ROW EXECUTE FUNCTION vt_records_released();

-- A tombstone takes the place of a record that counted already, and a deletion never fails for
-- want of room.
CREATE FUNCTION vt_tombstones_held() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    PERFORM vt_hold(OLD.zone, OLD.holder, -1, -vt_weight(OLD.name, OLD.type), false);
  END IF;
  IF TG_OP <> 'DELETE' THEN
    PERFORM vt_hold(NEW.zone, NEW.holder, 1, vt_weight(NEW.name, NEW.type), false);
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER tombstones_held AFTER INSERT OR UPDATE OR DELETE ON tombstones FOR EACH ROW EXECUTE FUNCTION vt_tombstones_held();

-- The rows beside one record (its blobs, references and reference index) are bounded: a real
-- record lists a handful.
CREATE FUNCTION vt_record_rows_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  held bigint;
BEGIN
  EXECUTE format('SELECT count(*) FROM %I.%I WHERE zone = $1 AND name = $2', TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO held USING NEW.zone, NEW.name;
  IF held >= vt_limit('rows_per_record', 1000) THEN
    RAISE EXCEPTION 'the record lists too many items' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER record_assets_bounded BEFORE INSERT ON record_assets FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();
CREATE TRIGGER record_refs_bounded BEFORE INSERT ON record_refs FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();
CREATE TRIGGER record_references_bounded BEFORE INSERT ON record_references FOR EACH ROW EXECUTE FUNCTION vt_record_rows_bounded();

-- A share's texts are bounded as a record's are.
CREATE FUNCTION vt_shares_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF vt_weight(NEW.token, NEW.tag, NEW.fields) > vt_limit('record_bytes', 2000000) THEN
    RAISE EXCEPTION 'the share is too large' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER shares_bounded BEFORE INSERT OR UPDATE ON shares FOR EACH ROW EXECUTE FUNCTION vt_shares_bounded();

-- A user's zones are bounded, and so are the zones he ever made: a deleted zone stays in the
-- change lists, so making and deleting zones would grow them without end.
CREATE FUNCTION vt_zones_bounded() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF (SELECT count(*) FROM zones WHERE owner = NEW.owner) >= vt_limit('zones_per_user', 1000) THEN
    RAISE EXCEPTION 'the user has as many zones as the store allows' USING ERRCODE = 'VT025';
  END IF;
  IF (SELECT count(*) FROM db_changes WHERE scope = NEW.scope AND owner = NEW.owner) >= vt_limit('zones_made_per_user', 100000) THEN
    RAISE EXCEPTION 'the user has made as many zones as the store allows' USING ERRCODE = 'VT025';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER zones_bounded BEFORE INSERT ON zones FOR EACH ROW EXECUTE FUNCTION vt_zones_bounded();

-- The content must hash to the name it is stored under, so that nobody can plant other
-- bytes under the hash of someone else's file. False when it does not.
CREATE FUNCTION vt_asset_finish(o oid, content_hash text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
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
CREATE FUNCTION vt_asset_known(z bigint, content_hash text) RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER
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

-- A piece of a blob, for a caller who may read a record that holds it.
CREATE FUNCTION vt_asset_read(content_hash text, start bigint, length integer) RETURNS bytea LANGUAGE plpgsql STABLE SECURITY DEFINER
  SET search_path FROM CURRENT AS $$
DECLARE
  o oid;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM record_assets WHERE hash = content_hash AND vt_can_read(zone)) THEN
    RAISE EXCEPTION 'no readable record holds this asset' USING ERRCODE = 'insufficient_privilege';
  END IF;
  SELECT object INTO o FROM assets WHERE hash = content_hash;
  IF o IS NULL THEN
    RAISE EXCEPTION 'the asset is gone' USING ERRCODE = 'no_data_found';
  END IF;
  RETURN lo_get(o, start, length);
END $$;

-- Blobs no record has used for the store's lifetime go, and so do abandoned uploads. A caller
-- may ask for a longer lifetime, never a shorter one; a sweep under way makes others return.
CREATE FUNCTION vt_sweep_assets(lifetime double precision) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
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

-- ---- row-level security

ALTER TABLE schema_version ENABLE ROW LEVEL SECURITY;
ALTER TABLE schema_version FORCE ROW LEVEL SECURITY;
CREATE POLICY everyone_reads ON schema_version FOR SELECT USING (true);

ALTER TABLE users ENABLE ROW LEVEL SECURITY;
ALTER TABLE users FORCE ROW LEVEL SECURITY;
CREATE POLICY reads_own ON users FOR SELECT USING (record_name = (SELECT vt_me()));
CREATE POLICY registers_self ON users FOR INSERT WITH CHECK (record_name = (SELECT vt_me()) AND vt_user_record(name) = record_name);

ALTER TABLE identities ENABLE ROW LEVEL SECURITY;
ALTER TABLE identities FORCE ROW LEVEL SECURITY;
CREATE POLICY reads_own ON identities FOR SELECT USING (record_name = (SELECT vt_me()));
CREATE POLICY writes_own ON identities FOR INSERT WITH CHECK (record_name = (SELECT vt_me()));
CREATE POLICY updates_own ON identities FOR UPDATE USING (record_name = (SELECT vt_me())) WITH CHECK (record_name = (SELECT vt_me()));

ALTER TABLE directory_finds ENABLE ROW LEVEL SECURITY;
ALTER TABLE directory_finds FORCE ROW LEVEL SECURITY;

ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE zones FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON zones FOR SELECT
  USING (owner = (SELECT vt_me()) OR scope = 1 OR vt_can_read(id) OR id = (SELECT vt_presented_zone()));
CREATE POLICY owner_creates ON zones FOR INSERT WITH CHECK (scope = 2 AND owner = (SELECT vt_me()));
CREATE POLICY owner_updates ON zones FOR UPDATE USING (scope = 2 AND owner = (SELECT vt_me()))
  WITH CHECK (scope = 2 AND owner = (SELECT vt_me()));
CREATE POLICY owner_deletes ON zones FOR DELETE USING (scope = 2 AND owner = (SELECT vt_me()));

ALTER TABLE shares ENABLE ROW LEVEL SECURITY;
ALTER TABLE shares FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON shares FOR SELECT USING (vt_can_read(zone) OR zone = (SELECT vt_presented_zone()));
CREATE POLICY owner_inserts ON shares FOR INSERT WITH CHECK (vt_owns(zone));
CREATE POLICY owner_updates ON shares FOR UPDATE USING (vt_owns(zone)) WITH CHECK (vt_owns(zone));
CREATE POLICY owner_deletes ON shares FOR DELETE USING (vt_owns(zone));

ALTER TABLE share_participants ENABLE ROW LEVEL SECURITY;
ALTER TABLE share_participants FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON share_participants FOR SELECT
  USING (vt_can_read(zone) OR zone = (SELECT vt_presented_zone()));
CREATE POLICY owner_inserts ON share_participants FOR INSERT WITH CHECK (vt_owns(zone));
CREATE POLICY owner_updates ON share_participants FOR UPDATE USING (vt_owns(zone)) WITH CHECK (vt_owns(zone));
CREATE POLICY owner_deletes ON share_participants FOR DELETE USING (vt_owns(zone));

ALTER TABLE shared_zone_removals ENABLE ROW LEVEL SECURITY;
ALTER TABLE shared_zone_removals FORCE ROW LEVEL SECURITY;
CREATE POLICY own_list ON shared_zone_removals FOR SELECT USING (member = (SELECT vt_me()));

ALTER TABLE records ENABLE ROW LEVEL SECURITY;
ALTER TABLE records FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON records FOR SELECT USING (vt_can_read_row(zone, creator));
CREATE POLICY writers_insert ON records FOR INSERT
  WITH CHECK (vt_can_write(zone) AND creator = (SELECT vt_me()) AND modifier = (SELECT vt_me()));
CREATE POLICY writers_update ON records FOR UPDATE USING (vt_may_change(zone, creator))
  WITH CHECK (vt_may_change(zone, creator) AND modifier = (SELECT vt_me()));
CREATE POLICY writers_delete ON records FOR DELETE USING (vt_may_change(zone, creator));

ALTER TABLE tombstones ENABLE ROW LEVEL SECURITY;
ALTER TABLE tombstones FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON tombstones FOR SELECT USING (vt_can_read(zone));
CREATE POLICY writers_insert ON tombstones FOR INSERT WITH CHECK (vt_can_write(zone));
CREATE POLICY writers_update ON tombstones FOR UPDATE USING (vt_can_write(zone)) WITH CHECK (vt_can_write(zone));
CREATE POLICY writers_delete ON tombstones FOR DELETE USING (vt_can_write(zone));

-- The rows beside a record follow it, so in the public zone nobody can strip another user's
-- record of its assets or its deleteSelf references, nor hide it from the query by reference.
ALTER TABLE record_assets ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_assets FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON record_assets FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_assets FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_list_asset(zone, hash));
CREATE POLICY record_writers_delete ON record_assets FOR DELETE USING (vt_may_change_record(zone, name));

ALTER TABLE record_refs ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_refs FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON record_refs FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_refs FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));
CREATE POLICY record_writers_delete ON record_refs FOR DELETE USING (vt_may_change_record(zone, name));

ALTER TABLE record_references ENABLE ROW LEVEL SECURITY;
ALTER TABLE record_references FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON record_references FOR SELECT USING (vt_can_read_record(zone, name));
CREATE POLICY record_writers_insert ON record_references FOR INSERT
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));
CREATE POLICY record_writers_update ON record_references FOR UPDATE USING (vt_may_change_record(zone, name))
  WITH CHECK (vt_may_change_record(zone, name) AND vt_may_reference(zone, name, target));
CREATE POLICY record_writers_delete ON record_references FOR DELETE USING (vt_may_change_record(zone, name));

ALTER TABLE assets ENABLE ROW LEVEL SECURITY;
ALTER TABLE assets FORCE ROW LEVEL SECURITY;
ALTER TABLE asset_uploads ENABLE ROW LEVEL SECURITY;
ALTER TABLE asset_uploads FORCE ROW LEVEL SECURITY;
ALTER TABLE asset_uploaders ENABLE ROW LEVEL SECURITY;
ALTER TABLE asset_uploaders FORCE ROW LEVEL SECURITY;
ALTER TABLE blob_holdings ENABLE ROW LEVEL SECURITY;
ALTER TABLE blob_holdings FORCE ROW LEVEL SECURITY;
ALTER TABLE blob_releases ENABLE ROW LEVEL SECURITY;
ALTER TABLE blob_releases FORCE ROW LEVEL SECURITY;
ALTER TABLE holdings ENABLE ROW LEVEL SECURITY;
ALTER TABLE holdings FORCE ROW LEVEL SECURITY;

ALTER TABLE db_changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE db_changes FORCE ROW LEVEL SECURITY;
CREATE POLICY readers ON db_changes FOR SELECT USING (vt_can_read_named(scope, owner, name));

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
-- added is either committed or still to be checked. The checks at commit take turns on a row
-- of the holder and writer, from the check to the commit only, so two sessions of one writer
-- never both pass on room the other is taking; a transaction that had its turn has nothing to
-- add at its later checks. A participant who writes into the holder's zones takes turns of his
-- own: he may hold them open as long as his bounds let him, and stops no write of the holder's.
-- Writers of one holder who commit at the same instant may pass his bound together by what
-- their open transactions add, each checked against all that was committed.
CREATE TABLE IF NOT EXISTS quota_turns (holder text PRIMARY KEY, taken_by xid8 NOT NULL);
ALTER TABLE quota_turns ENABLE ROW LEVEL SECURITY;
ALTER TABLE quota_turns FORCE ROW LEVEL SECURITY;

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
  IF vt_take_turn(vt_me()) THEN RETURN NULL; END IF;
  IF vt_blob_bytes_held() > vt_limit('blob_bytes_per_user', 2000000000000) THEN
    RAISE EXCEPTION 'the blobs take all the space the store gives one user (% bytes)', vt_limit('blob_bytes_per_user', 2000000000000)::bigint
      USING ERRCODE = 'VT025';
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS asset_uploads_checked_at_commit ON asset_uploads;
CREATE CONSTRAINT TRIGGER asset_uploads_checked_at_commit AFTER UPDATE ON asset_uploads DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (NEW.size > OLD.size) EXECUTE FUNCTION vt_blob_bytes_checked();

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
