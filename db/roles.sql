-- The records' three roles, on the whole server (run as an administrator; psql; re-runnable):
--   veldrin_owner       owns the database and its tables; the set-up migrates as it (IT only)
--   veldrin_technician  what VELDRIN's users connect as: adds records and reads them, never changes one
--   veldrin_auditor     reads everything, changes nothing
-- A password is set only when the set-up was given one (VELDRIN_<ROLE>_PASSWORD in its environment,
-- read here with \getenv so that it is in no file and on no command line).
\set ON_ERROR_STOP on

SELECT format('CREATE ROLE %I LOGIN', name)
  FROM unnest(ARRAY['veldrin_owner', 'veldrin_technician', 'veldrin_auditor']) AS name
 WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = name) \gexec

-- Nothing more than logging in: no superuser, no new databases or roles, whatever they had before.
ALTER ROLE veldrin_owner NOSUPERUSER NOCREATEDB NOCREATEROLE LOGIN;
ALTER ROLE veldrin_technician NOSUPERUSER NOCREATEDB NOCREATEROLE LOGIN;
ALTER ROLE veldrin_auditor NOSUPERUSER NOCREATEDB NOCREATEROLE LOGIN;

\getenv password VELDRIN_OWNER_PASSWORD
\if :{?password}
ALTER ROLE veldrin_owner PASSWORD :'password';
\unset password
\endif
\getenv password VELDRIN_TECHNICIAN_PASSWORD
\if :{?password}
ALTER ROLE veldrin_technician PASSWORD :'password';
\unset password
\endif
\getenv password VELDRIN_AUDITOR_PASSWORD
\if :{?password}
ALTER ROLE veldrin_auditor PASSWORD :'password';
\unset password
\endif
