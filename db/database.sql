-- The records' database (run as an administrator on the server's maintenance database, with
-- -v database=<name>; re-runnable): owned by veldrin_owner, which thereby owns its schema public,
-- reached only by the three roles.
\set ON_ERROR_STOP on

SELECT format('CREATE DATABASE %I OWNER veldrin_owner ENCODING ''UTF8'' TEMPLATE template0', :'database')
 WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = :'database') \gexec

SELECT format('ALTER DATABASE %I OWNER TO veldrin_owner', :'database') \gexec
SELECT format('REVOKE ALL ON DATABASE %I FROM PUBLIC', :'database') \gexec
SELECT format('GRANT CONNECT ON DATABASE %I TO veldrin_owner, veldrin_technician, veldrin_auditor', :'database') \gexec
