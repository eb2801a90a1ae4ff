-- Rows that stay in the -wal of the newest layout's fixture: an asset and its album membership.
INSERT INTO ZASSET VALUES
  (30, 3, 'DCIM/101APPLE', 'IMG_0030.HEIC', 3, 27, 10, 10, NULL, NULL, 0, 0, NULL, 0, 0, 0, 0, 0, 0, 0);
INSERT INTO Z_26ASSETS VALUES (101, 30, 4);
