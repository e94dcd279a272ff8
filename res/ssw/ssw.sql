-- The sensitive-word list shipped beside the program (settings/ssw.db).
-- Tables as the program's own check creates them, with their version rows, so
-- the program uses the file unchanged. Sample words only: a real list is
-- prepared separately and dropped in place of the built file.
PRAGMA encoding = 'UTF-8';
BEGIN;
create table DB_META(name text primary key not null,value text not null);
create index name on DB_META(name);
create table Groups(id integer primary key autoincrement not null,name text not null,user integer not null,used integer not null);
create unique index groupName on Groups(name);
create table Words(id integer primary key autoincrement not null,groupId integer not null,word text not null);
create unique index word on Words(groupId,word);
insert into DB_META(name,value) values('Groups_VERSION',0);
insert into DB_META(name,value) values('Words_VERSION',0);

insert into Groups(id,name,user,used) values(1,'推广引流',0,1);
insert into Groups(id,name,user,used) values(2,'示例词',0,1);
insert into Groups(id,name,user,used) values(3,'停用示例',0,0);

insert into Words(groupId,word) values(1,'加我微信');
insert into Words(groupId,word) values(1,'扫码领取');
insert into Words(groupId,word) values(1,'免费领取');
insert into Words(groupId,word) values(2,'示例敏感词');
insert into Words(groupId,word) values(2,'SampleWord');
insert into Words(groupId,word) values(2,'免费领取');
insert into Words(groupId,word) values(3,'停用词示例');
COMMIT;
