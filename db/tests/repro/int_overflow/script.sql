-- Integer results beyond their type are refused with SQLSTATE 22003
-- (SQLCODE -158) naming the exact result, never wrapped.
INSERT INTO t VALUES (1, 2000000000, 30000);
INSERT INTO t VALUES (2, 2000000000, 30000);
INSERT INTO t VALUES (3, -2147483648, -32768);
-- expected 22003 4000000000 (wrapped, it was -294967296)
SELECT sum(a) FROM t WHERE id < 3;
-- expected -147483648: the sum fits
SELECT sum(a) FROM t WHERE id <> 2;
-- expected 22003 4000000000
SELECT a + a FROM t WHERE id = 1;
-- expected 22003 -2147483649
SELECT a - 1 FROM t WHERE id = 3;
-- expected 22003 2147483648
SELECT -a FROM t WHERE id = 3;
-- expected 22003 4000000000
SELECT a * 2 FROM t WHERE id = 1;
-- expected 22003 2147483648
SELECT a / -1 FROM t WHERE id = 3;
-- expected 22003 2147483648
SELECT abs(a) FROM t WHERE id = 3;
-- expected 22003 60000: smallint with smallint stays smallint
SELECT s + s FROM t WHERE id = 1;
-- expected 22003 32768
SELECT abs(s) FROM t WHERE id = 3;
-- expected 60000: smallint with int widens to int
SELECT s + 30000 * 2 - 30000 FROM t WHERE id = 1;
-- expected 60000: the sum of smallints is an int
SELECT sum(s) FROM t WHERE id < 3;
-- expected 2000000000.000000: avg of ints is a decimal
SELECT avg(a) FROM t WHERE id < 3;
-- expected 22003 4000000000, and no row changed
UPDATE t SET a = a + a;
SELECT id, a FROM t ORDER BY id;
-- expected 22003 4000000000 from the condition
SELECT id FROM t WHERE a + a > 0;
-- expected 2147483647 | 2000000000 and -2000000001 | -2147483648: results
-- at the ends of the type are no overflow
SELECT a + 147483647, a - 0 FROM t WHERE id = 1 OR id = 3 ORDER BY id;
