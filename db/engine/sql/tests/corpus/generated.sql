select a from t
@@
select a from t where a = b order by a desc
@@
update t set a = a, b = 1 where c = 2
@@
select t.a from t
@@
select a from t where t.a = b order by t.a desc
@@
update t set a = t.a, b = 1 where c = 2
@@
select o.t.a from t
@@
select a from t where o.t.a = b order by o.t.a desc
@@
update t set a = o.t.a, b = 1 where c = 2
@@
select 1 from t
@@
select a from t where 1 = b order by 1 desc
@@
update t set a = 1, b = 1 where c = 2
@@
select -1 from t
@@
select a from t where -1 = b order by -1 desc
@@
update t set a = -1, b = 1 where c = 2
@@
select 1.25 from t
@@
select a from t where 1.25 = b order by 1.25 desc
@@
update t set a = 1.25, b = 1 where c = 2
@@
select 's' from t
@@
select a from t where 's' = b order by 's' desc
@@
update t set a = 's', b = 1 where c = 2
@@
select 'a''b' from t
@@
select a from t where 'a''b' = b order by 'a''b' desc
@@
update t set a = 'a''b', b = 1 where c = 2
@@
select :h from t
@@
select a from t where :h = b order by :h desc
@@
update t set a = :h, b = 1 where c = 2
@@
select ? from t
@@
select a from t where ? = b order by ? desc
@@
update t set a = ?, b = 1 where c = 2
@@
select null from t
@@
select a from t where null = b order by null desc
@@
update t set a = null, b = 1 where c = 2
@@
select user from t
@@
select a from t where user = b order by user desc
@@
update t set a = user, b = 1 where c = 2
@@
select current timestamp from t
@@
select a from t where current timestamp = b order by current timestamp desc
@@
update t set a = current timestamp, b = 1 where c = 2
@@
select a + 1 from t
@@
select a from t where a + 1 = b order by a + 1 desc
@@
update t set a = a + 1, b = 1 where c = 2
@@
select a - b * c from t
@@
select a from t where a - b * c = b order by a - b * c desc
@@
update t set a = a - b * c, b = 1 where c = 2
@@
select (a - b) * c from t
@@
select a from t where (a - b) * c = b order by (a - b) * c desc
@@
update t set a = (a - b) * c, b = 1 where c = 2
@@
select a / (b + c) from t
@@
select a from t where a / (b + c) = b order by a / (b + c) desc
@@
update t set a = a / (b + c), b = 1 where c = 2
@@
select - (a + b) from t
@@
select a from t where - (a + b) = b order by - (a + b) desc
@@
update t set a = - (a + b), b = 1 where c = 2
@@
select a || 'x' || b from t
@@
select a from t where a || 'x' || b = b order by a || 'x' || b desc
@@
update t set a = a || 'x' || b, b = 1 where c = 2
@@
select (a || b) || c from t
@@
select a from t where (a || b) || c = b order by (a || b) || c desc
@@
update t set a = (a || b) || c, b = 1 where c = 2
@@
select abs(a - 1) from t
@@
select a from t where abs(a - 1) = b order by abs(a - 1) desc
@@
update t set a = abs(a - 1), b = 1 where c = 2
@@
select max(a + b) from t
@@
select a from t where max(a + b) = b order by max(a + b) desc
@@
update t set a = max(a + b), b = 1 where c = 2
@@
select count(distinct a) from t
@@
select a from t where count(distinct a) = b order by count(distinct a) desc
@@
update t set a = count(distinct a), b = 1 where c = 2
@@
select substr(a, 2) from t
@@
select a from t where substr(a, 2) = b order by substr(a, 2) desc
@@
update t set a = substr(a, 2), b = 1 where c = 2
@@
select cast(a + 1 as char(10)) from t
@@
select a from t where cast(a + 1 as char(10)) = b order by cast(a + 1 as char(10)) desc
@@
update t set a = cast(a + 1 as char(10)), b = 1 where c = 2
@@
select if a = 1 then 'one' else 'other' endif from t
@@
select a from t where if a = 1 then 'one' else 'other' endif = b order by if a = 1 then 'one' else 'other' endif desc
@@
update t set a = if a = 1 then 'one' else 'other' endif, b = 1 where c = 2
@@
select if a is null then 0 endif from t
@@
select a from t where if a is null then 0 endif = b order by if a is null then 0 endif desc
@@
update t set a = if a is null then 0 endif, b = 1 where c = 2
@@
select (select max(b) from u) from t
@@
select a from t where (select max(b) from u) = b order by (select max(b) from u) desc
@@
update t set a = (select max(b) from u), b = 1 where c = 2
@@
select isnull(a, (select b from u), 3) from t
@@
select a from t where isnull(a, (select b from u), 3) = b order by isnull(a, (select b from u), 3) desc
@@
update t set a = isnull(a, (select b from u), 3), b = 1 where c = 2
@@
select sqlcode from t
@@
select a from t where sqlcode = b order by sqlcode desc
@@
update t set a = sqlcode, b = 1 where c = 2
@@
select sqlstate from t
@@
select a from t where sqlstate = b order by sqlstate desc
@@
update t set a = sqlstate, b = 1 where c = 2
@@
select 100000000 from t
@@
select a from t where 100000000 = b order by 100000000 desc
@@
update t set a = 100000000, b = 1 where c = 2
@@
select 3.14159265358979 from t
@@
select a from t where 3.14159265358979 = b order by 3.14159265358979 desc
@@
update t set a = 3.14159265358979, b = 1 where c = 2
@@
select '\x01\x1f\x7f' from t
@@
select a from t where '\x01\x1f\x7f' = b order by '\x01\x1f\x7f' desc
@@
update t set a = '\x01\x1f\x7f', b = 1 where c = 2
@@
select a from t where a = 1
@@
select a, count(*) from t group by a having a = 1
@@
delete from t where a = 1
@@
select a from t where a <> b
@@
select a, count(*) from t group by a having a <> b
@@
delete from t where a <> b
@@
select a from t where a > 1 and b < 2
@@
select a, count(*) from t group by a having a > 1 and b < 2
@@
delete from t where a > 1 and b < 2
@@
select a from t where a >= 1 or b <= 2
@@
select a, count(*) from t group by a having a >= 1 or b <= 2
@@
delete from t where a >= 1 or b <= 2
@@
select a from t where not a = 1
@@
select a, count(*) from t group by a having not a = 1
@@
delete from t where not a = 1
@@
select a from t where not (a = 1 or b = 2)
@@
select a, count(*) from t group by a having not (a = 1 or b = 2)
@@
delete from t where not (a = 1 or b = 2)
@@
select a from t where a in (1, 2)
@@
select a, count(*) from t group by a having a in (1, 2)
@@
delete from t where a in (1, 2)
@@
select a from t where a not in (b, c + 1)
@@
select a, count(*) from t group by a having a not in (b, c + 1)
@@
delete from t where a not in (b, c + 1)
@@
select a from t where a in (select b from u)
@@
select a, count(*) from t group by a having a in (select b from u)
@@
delete from t where a in (select b from u)
@@
select a from t where a not in (select b from u)
@@
select a, count(*) from t group by a having a not in (select b from u)
@@
delete from t where a not in (select b from u)
@@
select a from t where a like 'x%'
@@
select a, count(*) from t group by a having a like 'x%'
@@
delete from t where a like 'x%'
@@
select a from t where a not like 'y' escape 'z'
@@
select a, count(*) from t group by a having a not like 'y' escape 'z'
@@
delete from t where a not like 'y' escape 'z'
@@
select a from t where a between 1 and 2
@@
select a, count(*) from t group by a having a between 1 and 2
@@
delete from t where a between 1 and 2
@@
select a from t where a not between b and c
@@
select a, count(*) from t group by a having a not between b and c
@@
delete from t where a not between b and c
@@
select a from t where a is null
@@
select a, count(*) from t group by a having a is null
@@
delete from t where a is null
@@
select a from t where a is not null
@@
select a, count(*) from t group by a having a is not null
@@
delete from t where a is not null
@@
select a from t where (a = 1) is true
@@
select a, count(*) from t group by a having (a = 1) is true
@@
delete from t where (a = 1) is true
@@
select a from t where (a = 1) is not unknown
@@
select a, count(*) from t group by a having (a = 1) is not unknown
@@
delete from t where (a = 1) is not unknown
@@
select a from t where exists (select * from u)
@@
select a, count(*) from t group by a having exists (select * from u)
@@
delete from t where exists (select * from u)
@@
select a from t where not exists (select * from u where u.a = t.a)
@@
select a, count(*) from t group by a having not exists (select * from u where u.a = t.a)
@@
delete from t where not exists (select * from u where u.a = t.a)
@@
select a from t where a = any (select b from u)
@@
select a, count(*) from t group by a having a = any (select b from u)
@@
delete from t where a = any (select b from u)
@@
select a from t where a <= all (select b from u)
@@
select a, count(*) from t group by a having a <= all (select b from u)
@@
delete from t where a <= all (select b from u)
@@
select a from t where (a = 1, 10)
@@
select a, count(*) from t group by a having (a = 1, 10)
@@
delete from t where (a = 1, 10)
@@
select a from t where (a > 1 and b > 2)
@@
select a, count(*) from t group by a having (a > 1 and b > 2)
@@
delete from t where (a > 1 and b > 2)
@@
select a from t where a = 1 and (b = 2 or c = 3) and not d = 4
@@
select a, count(*) from t group by a having a = 1 and (b = 2 or c = 3) and not d = 4
@@
delete from t where a = 1 and (b = 2 or c = 3) and not d = 4
@@
select a from t where a || b = 'xy'
@@
select a, count(*) from t group by a having a || b = 'xy'
@@
delete from t where a || b = 'xy'
@@
select a from t where a + 1 > b * 2
@@
select a, count(*) from t group by a having a + 1 > b * 2
@@
delete from t where a + 1 > b * 2
@@
select a from t where a = (select min(b) from u)
@@
select a, count(*) from t group by a having a = (select min(b) from u)
@@
delete from t where a = (select min(b) from u)
@@
insert into t (a, b) values (a, '\x01\x1f\x7f')
@@
set v = a
@@
insert into t (a, b) values (t.a, 3.14159265358979)
@@
set v = t.a
@@
insert into t (a, b) values (o.t.a, 100000000)
@@
set v = o.t.a
@@
insert into t (a, b) values (1, sqlstate)
@@
set v = 1
@@
insert into t (a, b) values (-1, sqlcode)
@@
set v = -1
@@
insert into t (a, b) values (1.25, isnull(a, (select b from u), 3))
@@
set v = 1.25
@@
insert into t (a, b) values ('s', (select max(b) from u))
@@
set v = 's'
@@
insert into t (a, b) values ('a''b', if a is null then 0 endif)
@@
set v = 'a''b'
@@
insert into t (a, b) values (:h, if a = 1 then 'one' else 'other' endif)
@@
set v = :h
@@
insert into t (a, b) values (?, cast(a + 1 as char(10)))
@@
set v = ?
@@
insert into t (a, b) values (null, substr(a, 2))
@@
set v = null
@@
insert into t (a, b) values (user, count(distinct a))
@@
set v = user
