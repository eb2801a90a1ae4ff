-- Oldest photo library layout: one table Photo, every asset in the camera roll.
CREATE TABLE Photo (primaryKey INTEGER PRIMARY KEY, title VARCHAR, directory VARCHAR, filename VARCHAR,
  thumbnailIndex INTEGER, height INTEGER, width INTEGER);
INSERT INTO Photo VALUES (1, 'a', 'DCIM/100APPLE', 'IMG_0001.JPG', 0, 480, 640);
INSERT INTO Photo VALUES (2, 'b', 'DCIM/100APPLE', 'IMG_0002.JPG', 1, 640, 480);
INSERT INTO Photo VALUES (5, 'c', 'DCIM/100APPLE', 'IMG_0005.MOV', 2, 720, 1280);
