SELECT count(*) FROM tab1_g47 WHERE col0 = 0;
