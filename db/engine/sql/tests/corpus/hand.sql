select a as x from t where b=1
@@
select a, b, c from t
@@
select * from t
@@
select t.*, o.t.* from o.t as x
@@
select a, * from t
@@
select a, from t
@@
select distinct a from t
@@
select first a, b from t
@@
select all a from t
@@
select a into v1, v2 from t
@@
select a, b into v1, v2 from t where a = :h and b = :h
@@
select ?, ?, :x from t
@@
select count(*), count(a), count(distinct a), max(a), min(a), sum(a), avg(a) from t
@@
select list(a), list(distinct a) from t group by b
@@
select a, count(*) from t group by a having count(*) > 1
@@
select a, b, count(*) from t group by a, b having count(*) > 1 and max(c) < 10
@@
select substr(a, 1, 2), length(a), ucase(a), lcase(a), trim(a), ltrim(a), rtrim(a) from t
@@
select string(a, b, c), repeat('x', 3), locate(a, 'b'), insertstr(1, a, 'c') from t
@@
select date(a), char(65), left(a, 2), right(a, 1) from t
@@
select ymd(2020, 1, 1), today(*), now(*), days(a), months(a, 2), year(a), dow(a) from t
@@
select abs(a), mod(a, 3), remainder(a, 3), sqrt(a), pi(*), power from t
@@
select isnull(a, b, 0), coalesce(a, b), ifnull(a, 1, 2), argn(2, a, b, c) from t
@@
select number(*), similar(a, b), soundex(a) from t
@@
select a + b, a - b, a * b, a / b from t
@@
select a + b * c, (a + b) * c, a - b - c, a - (b - c) from t
@@
select - a, -a * b, - (a * b), a - -b, - - a, + a from t
@@
select a || b, a || b || c, (a || b) || c, a + b || c from t
@@
select 1, 0, 2147483647, 99999999, 100000000, 1.5, 0.25, 12.50, 1e3, 1.5e-3 from t
@@
select 123456789012345678901234567890, 0.000001, 100.0 from t
@@
select 'abc', '', 'it''s', 'line\nfeed', 'back\\slash', 'tab\x09', 'bell\x07', 'hex\x41' from t
@@
select 'caf\xE9', '"double"', 'percent%', '--not a comment', '/* nor this */' from t
@@
select "order", "a b", "say ""hi""", "x\\y", "new\nline" from "select"
@@
select hold, rows, result, old, new, cache, "from" from t
@@
select user, current date, current time, current timestamp, sqlcode, sqlstate, null from t
@@
select if a > 1 then 'big' else 'small' endif from t
@@
select if a > 1 then 2 endif from t
@@
select if a > 1 then if b > 1 then 1 else 2 endif else 3 endif from t
@@
select cast(a as char(10)), cast(b as decimal(10, 2)), cast(c as decimal(8)), cast(d as decimal) from t
@@
select cast(a as long varchar), cast(a as long binary), cast(a as double precision), cast(a as real) from t
@@
select cast(a as timestamp), cast(a as time), cast(a as date), cast(a as smallint) from t
@@
select cast(a as int), cast(a as varchar(5)), cast(a as binary(3)), cast(a as char varying(9)) from t
@@
select cast(a as numeric(5, 0)), cast(a as float), cast(a as double), cast(a as integer) from t
@@
select a from t where a = 1 and b <> 2 and c > 3 and d >= 4 and e <= 5 and f < 6
@@
select a from t where a = 1 or b = 2 and c = 3
@@
select a from t where (a = 1 or b = 2) and c = 3
@@
select a from t where not a = 1
@@
select a from t where not (a = 1 and b = 2)
@@
select a from t where a in (1, 2, 3)
@@
select a from t where a in (1, 2, 3,)
@@
select a from t where a not in ('x', 'y')
@@
select a from t where a in (select b from u)
@@
select a from t where a not in (select b from u where u.c = t.c)
@@
select a from t where a like 'x%'
@@
select a from t where a like 'x\%%' escape '\\'
@@
select a from t where a not like '_y' escape '!'
@@
select a from t where a between 1 and 10
@@
select a from t where a not between b and c + 1
@@
select a from t where a between 1 and 2 and b between 3 and 4
@@
select a from t where a is null
@@
select a from t where a is not null
@@
select a from t where (a = 1) is true
@@
select a from t where (a = 1) is false
@@
select a from t where (a = 1) is unknown
@@
select a from t where (a = 1) is not true
@@
select a from t where a = 1 is not false
@@
select a from t where exists (select * from u)
@@
select a from t where not exists (select * from u where u.a = t.a)
@@
select a from t where exists (select b from u union select c from v)
@@
select a from t where exists ((select b from u))
@@
select a from t where a = any (select b from u)
@@
select a from t where a > all (select b from u)
@@
select a from t where a < some (select b from u)
@@
select a from t where a = (select max(b) from u)
@@
select (select max(b) from u), ((select min(b) from u)) from t
@@
select a from t where (a = 1, 0.5)
@@
select a from t where (a = 1 and b = 2, 25)
@@
select a from t, u, v
@@
select a from t, u, v,
@@
select a from t cross join u
@@
select a from t join u on t.a = u.a
@@
select a from t inner join u on t.a = u.a
@@
select a from t natural join u
@@
select a from t key join u
@@
select a from t left outer join u on t.a = u.a
@@
select a from t natural left outer join u
@@
select a from t key left outer join u
@@
select a from t right outer join u on t.a = u.a
@@
select a from t natural right outer join u
@@
select a from t key right outer join u
@@
select a from t == u
@@
select a from t join u join v on u.a = v.a
@@
select a from t join u on t.a = u.a join v
@@
select a from (t, u) cross join v
@@
select a from t join (u join v on u.a = v.a) on t.a = u.a
@@
select a from t, (u, v)
@@
select a from (t)
@@
select a from ((t join u) cross join v)
@@
select a from t x, u as y, o.v z, o.w as k
@@
select a from t union select b from u
@@
select a from t union all select b from u
@@
select a from t union select b from u union all select c from v
@@
select a from t union (select b from u union select c from v)
@@
(select a from t union select b from u) union select c from v
@@
(select a from t) union all (select b from u)
@@
((select a from t))
@@
select a from t order by a
@@
select a from t order by a, b desc, 1 asc
@@
select a from t union select b from u order by 1 desc
@@
select a from t for update
@@
select a from t for read only
@@
select a from t for update of a, b
@@
delete from t where a = 1
@@
delete t where a = 1
@@
delete from o.t
@@
delete first from o.t from t, u where t.a = u.a
@@
delete distinct t from u
@@
delete where current of c
@@
delete from t where current of c
@@
delete from t where current of :c
@@
update t set a = 1, b = b + 1 where c is not null order by a desc
@@
update first t set a = 1
@@
update distinct t set a = 1,
@@
update t set t.a = 1 where current of c
@@
update t set a = 1 where current of :c
@@
update o.t x set x.a = (select max(b) from u)
@@
update t set a = if b > 1 then 1 else 0 endif
@@
insert into t values (1, 'a', default, null)
@@
insert t values (1,)
@@
insert t (a, b) values (1, 2)
@@
insert into t (a, b,) values (:x, ?)
@@
insert into t select a from u order by a
@@
insert into t (a) select a from u union select b from v
@@
insert into t (a) (select a from u) order by 1 desc
@@
grant connect to u
@@
grant connect, dba to u1, u2 identified by p1, p2
@@
grant resource, schedule, group to u
@@
grant membership in group g1, g2 to u
@@
grant dba, to dba
@@
grant execute on o.p to u, dba
@@
grant execute on p to u,
@@
revoke connect from u
@@
revoke resource, dba from u1, u2
@@
revoke membership in group g from u
@@
revoke execute on p from u
@@
lock table t in share mode
@@
lock table o.t in exclusive mode
@@
lock dbspace t in share mode
@@
commit
@@
commit work
@@
commit transaction
@@
commit transaction x
@@
rollback
@@
rollback work
@@
rollback transaction
@@
rollback transaction x
@@
prepare to commit
@@
prepare transaction
@@
savepoint
@@
savepoint s1
@@
begin subtransaction
@@
begin subtransaction s1
@@
release savepoint
@@
release savepoint s1
@@
end subtransaction s1
@@
rollback to savepoint
@@
rollback to savepoint s1
@@
rollback subtransaction s1
@@
checkpoint
@@
drop cache
@@
create statistics
@@
drop optimizer statistics
@@
validate table t
@@
validate table o.t
@@
create variable v integer
@@
create variable "my var" varchar(20)
@@
create variable d decimal(12, 4)
@@
create variable w long varchar
@@
set v = v + 1
@@
set v = (select max(a) from t)
@@
set o.v = 'x'
@@
drop variable v
@@
load into table t from 'f.txt'
@@
load table o.t from 'f.txt' quotes on escapes off strip on format 'ascii' delimited by ','
@@
load into table t from 'C:\\data\\f.txt' quotes off quotes on
@@
unload from table t to 'f.txt'
@@
unload table o.t to 'f.txt' order off format 'ascii' delimited by '\x09' escapes on quotes off
@@
select a,
  b
from t
where c = 1
@@
select a
from t -- the table
where b = 1
@@
-- leading comment
select a from t
@@
select a /* one */ from t /* two
lines */ where b = 1
@@
select a from t // slashes
@@
select a from t % percent
@@
select a from t -- trailing
@@
select a, b from t
group by a,
  b
having count(*) > 1
@@
select if a = 1 then 2
else 3 endif from t
@@
select a from t
where a in (1,
  2,
  3)
@@
update t
set a = 1,
  b = 2
where c = 3
@@
insert into t (a,
  b) values (1,
  2)
@@
delete from t
where a = 1
  and b = 2
@@
grant connect
to u
identified by p
@@
select a from t
union
select b from u
@@
select a
from t join u
on t.a = u.a
@@
select a from t where a = 1 -- one
and b = 2 -- two
and c = 3
@@
/* first */ /* second */ select a from t
@@
select a from t /* block
over
three */ where b = 1
@@
select a /* one
two */ + /* three
four */ b from t
@@
select a /* one
two */ /* three
four */
from t /* five
*/ -- six
