-- SPDX-License-Identifier: GPL-3.0-or-later
-- Brings a Vantrel cloud store from schema version 9 to version 10:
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
