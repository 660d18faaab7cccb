// The statements the programs issue, as they write them, run against tables made by the schema:
// every one must be accepted, with the environment table named bare and in brackets.

#include <gtest/gtest.h>

#include <string>

#include "support/TempDatabase.h"
#include "store/database.h"
#include "store/schema.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

// Runs a long list of SQL statements against a small filled database and reports the ones that the
// database layer refuses. SetUp builds that database anew for each test: the fixed tables, a row
// in each single-row table, one collection and two environments with two sounds each. The first
// test runs its list from top to bottom on the one connection, so a statement sees what earlier
// ones did, and then reads some values back. The second adds sounds of its own to the fresh data
// and checks the order, the filter and the layout of one query's result.
class SystemStatements : public ::testing::Test {
protected:
    void SetUp() override {
        conn = Connection::create(dir.file("main.mdb"), kPassword);
        // Comes before the inserts below, which need these tables.
        store::CreateFixedTables(*conn);
        // The settings updates in the list have no where clause and change whatever row is there,
        // so one row must exist for them to have an effect. The launch count is given as 0 because
        // the list adds 1 to it, and in SQL a null plus 1 stays null.
        conn->execute(
            "insert into master (timerinterval, cuberate, totalprocessed, backgroundcolor, defaultcolor, "
            "defaultLineColor, defaultIsPlaying, defaultDoNotPlay, defaultCanPlay, alarmwake, alarmsleep, "
            "cubelaunchcount) values (30, 500, 0, 0, 0, 0, 0, 0, 0, '07:00', '22:00', 0)");
        // The updates of H13 and H0 need a row to land in, and the list also selects it by cid =
        // 0.
        conn->execute("insert into hourlychimes (cid) values (0)");
        conn->execute("insert into upload (status) values (0)");
        // The first collection. The one that the list inserts is the second row of the table, and
        // the list addresses it as colid 2.
        conn->execute("insert into c (colname) values('*No Collection')");
        // Column b of e holds the key as text, and the same key is the name of the environment's
        // sound table. For 12 this gives the row ('Env 12', '12', 2000, 20) and a table named 12.
        for (const char* key : {"1", "12"}) {
            conn->execute(std::string("insert into e (a, b, PopulationDensity, MaxChannels) values ('Env ") + key +
                          "', '" + key + "', 2000, 20)");
            store::CreateEnvironmentTable(*conn, key);
            // Names the table bare, while the next insert puts it in brackets, so both spellings
            // are tried on inserts as well. The sampling rate set here is what the list later
            // copies into frequency.
            conn->execute(std::string("insert into ") + key +
                          " (pk, a, b, c, loaded, private, samplingrate) values ('k1', 'Birds', 'Robin', 500, 1, 0, "
                          "22050)");
            // A row in the Sound Loops category with c = 1 and loaded = 1, the combination one of
            // the selects asks for. The updates that leave this category out must pass it by.
            conn->execute(std::string("insert into [") + key +
                          "] (pk, a, b, c, loaded, private) values ('k2', 'Sound Loops', 'Rain', 1, 1, 0)");
        }
    }

    // Must stay above the connection: members are destroyed in reverse order, so the connection
    // goes before the folder object.
    TempFolder dir;
    std::unique_ptr<Connection> conn;
};

}  // namespace

TEST_F(SystemStatements, EveryFormRuns) {
    // The order matters. Table 13 is created, filled from table 1, changed and dropped in turn,
    // and the collection is renamed before it is deleted under its new name. Put a new statement
    // where the rows and tables it needs exist, and check that it leaves the values read back at
    // the end as they are.
    const char* statements[] = {
        // settings row
        "select * from master", "select * from [master]", "select * from masteR",
        "update [master] set [autoupdate] = 1;", "update [master] set [checkintegrity] = 0;",
        "update master set checkintegrity = 0", "update master set defaultdriver = 'Bob''s card';",
        "update [master] set DoNotPlay = 1;", "update [master] set LaunchOnStart = 0;",
        "update master set WatchCube = 1;", "update master set randomzoom = 1;", "update master set showlabel = 1",
        "update master set fullscreenmode = 1", "update master set usetimer = 0",
        "update master set changeimageonsound = 1", "update master set timerinterval = 45",
        "update master set cuberate = 300;", "select cubelaunchcount from master",
        "update master set cubelaunchcount = cubelaunchcount + 1;", "update master set defaultenvironment = 12",
        "update [master] set defaultEnvironment = 12", "update master set defaultenvironment = '12'",
        "update master set currentcollection = 48, CurrentCollectionOrderPlace = 0;",
        "update master set currentcollectionorderplace = 2", "update master set currenttoolbaritem = 'Scenery';",
        "update master set TotalProcessed = 17;", "update master set UseAlarm = 1",
        "update master set alarmwake = '6:30';", "update master set alarmsleep = '23:05';",
        "update master set alarmenvironment = '12';", "select WavHashSecondary from master",
        "update master set WavHashSecondary  = 'ABCDEFGHIJKLMNOPQRST';", "select currentcollection  as mink from master",
        // environments
        "select * from e", "SELECT * from e", "select * from [e] order by A asc", "select * from e order by a desc",
        "select * from e order by b asc", "select * from e where b = '12'", "select * from e where b= '12'",
        "select * from e where b = '12' ;", "select * FROM [e] where [b] = '12'", "select * from e where pk = 1",
        "select a as [Environment Name], b  from e order by a asc", "select count(*) as cnt from [e]",
        "select max(cint(b)) as maxb from [e]", "select min(b) as minb from e", "select min(b) as minID from e",
        "select max(b) as maxb from e", "update e set FadeLoopedSounds = 1 where b='12' ;",
        "update e set FadeRate = 5000 where b = '12';", "update e set MaxChannels = 30 where b = '12';",
        "update e set RandomPanRate = 7 where b = '12';", "update e set RandomRate = 900 where b = '12';",
        "update e set applyallVolume = 1 where b = '12';", "update e set cuberate = 40 where b = '12'",
        "update e set keyboardsensitivity = 500 where b = '12'",
        "update e set applyallvolume=-1, applyallpan=-1, applyallprobability=-1, applyallfrequency=1, mastervolume = "
        "10000 where b= '12';",
        "update e set randomrate=1000, maxchannels=150,  applyallvolume=-1, applyallpan=-1, applyallprobability=-1, "
        "applyallfrequency=-1, populationdensity=5000 where b= '12';",
        // sound tables, bare and bracketed
        "select * from 12", "select * from [12] order by a,b", "Select * from 12 where pk = 'k1'",
        "select * from [12] where pk = 'k1'",
        "select * from [12] where (a <> 'Sound Loops' and a <> 'Brainwaves') order by a,b asc",
        "select * from [12] where a= 'Sound Loops' and c = 1 and loaded = 1",
        "select count(*) as cnt from 12 where private = 0 and loaded = 0",
        "select count(*) as cnt from [1] where loaded <> 1",
        "select count(a), [a] as CategoryName from [12] group by a order by a asc",
        "select count(a), [a] as CategoryName  from [12]  group by a order by a asc",
        "select max(soundid) as maxid from [12]",
        "select a,b,c,d,e,f,g,h,i,Frequency,ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
        "ApplyRandomFrequency, pk, StartTime, endTime, StartDate, EndDate, Loaded, Private, [Interval], "
        "[IntervalType], [UseInterval], [UseTime], [UseDate], [loaded], [imagelink], [note], [url], [location] FROM "
        "[12] where loaded=1 order by a, b",
        "update [12] set h = 0, i = 0 ;", "update 12 set h = 0, i = 0 ;", "update [12] set h=0;",
        "update 12 set loaded = 0;", "update 12 set loaded = 1 where pk = 'k1';",
        "update 12 set imagelink = '/home/u/Meadowlight/Images/a.jpg' where pk = 'k1';",
        "update [12] set Frequency = 30000 where pk = 'k1';", "update [12] set d = 70 where pk = 'k1';",
        "update [12] set e = 40 where pk = 'k1';", "update [12] set h = 0, c= 1 where pk = 'k2';",
        "update [12] set c= 300, d = 60, e = 50, f = 0, g = 0, h = 0, [Frequency] = 22050, [ApplyRandomVolume] = 1, "
        "[ApplyRandomProbability] = 0, [ApplyRandomPan] = 1, [ApplyRandomFrequency] = 0 WHERE pk = 'k1';",
        "update 12 set [UseDate] = 1 where pk = 'k1'", "update 12 set [usedate] = 0, [usetime]=0  where pk = 'k1'",
        "update 12 set [startdate] = '1/2/2024', [enddate] = '12/31/2024', usedate=1 where pk = 'k1'",
        "update 12 set c=0 where [a] = 'Sound Loops' or [a] = 'Brainwaves';",
        "update 12 set c=500, d=70, e=50, f=-1, g=-1, h=-1, i=-1, applyrandomvolume = 0, applyrandomprobability=0, "
        "applyrandompan = 0, applyrandomfrequency=0, [startdate]='', [enddate] ='', [starttime]='', [endtime]='', "
        "frequency = samplingrate;",
        "update 12 set G = 1 where (a <> 'Sound Loops' and a <> 'Brainwaves')",
        "update [12] set imagelink = null where pk = 'k1'",
        // a new environment and its removal
        "insert into e (a, b, RandomRate, PopulationDensity, MaxChannels) values ('New', '13', 2000, 2000, 125)",
        "DROP TABLE [13]",  // fails: no such table yet (the New command ignores it)
        "CREATE TABLE 13 ([pk] text(40) CONSTRAINT aba Primary Key, [a] text(50), [b] text(50), [c] Long, [d] long, "
        "[e] long, [f] long, [g] long, [h] long, [i] long, [Frequency] Long, [ApplyRandomVolume] integer, "
        "[ApplyRandomProbability] Integer, [ApplyRandomPan] Integer, [ApplyRandomFrequency] Integer, [ApplyEffects] "
        "Integer, [StartDate] text(10), [EndDate] text(10), [StartTime] text(5), [endtime] text(5), [Loaded] Integer, "
        "[Private] Integer, [FileLen] Integer, [Interval] Integer, [IntervalType] Integer, [UseInterval] Integer, "
        "[UseTime] Integer, [UseDate] Integer, [SamplingRate] Long , [SoundID] Long, [URL] text(255), [ImageLink] "
        "text(255), [Note] text(255), [Location] text(255))",
        "INSERT INTO [13] SELECT * FROM [1]",
        "update 13 set c=500, d=80, e=50, f=-1, g=-1, frequency=22050, h=-1, i=-1, applyrandomvolume = 0, "
        "applyrandomprobability=0, applyrandompan = 0, applyrandomfrequency=0, [startdate]='', [enddate] ='', "
        "[starttime]='', [endtime]='', [usetime]=0, [usedate]=0;",
        "update 13 set c=0 where a = 'Sound Loops' or a = 'Brainwaves';", "delete * from 13 where pk = 'k2';",
        "DELETE * FROM [Imagedata] where [Environment] = 'New';", "DELETE * FROM [ed] where [eid] = 3;",
        "DELETE * FROM [e] where [b] = '13';", "DROP TABLE [13];",
        // collections
        "insert into c (colname) values('Morning''s walk')", "select * from c where colname = 'Morning''s walk'",
        "update c set colname =  'Evening''s walk' where colname = 'Morning''s walk'",
        "update c set colnotes = 'notes' where colid = 2", "select * from [c] where colid = 2",
        "select * from c order by colname desc", "Select colName as [Collection Name], ColID from c order by colname asc",
        "select min(colid) as minK from c", "select colname from c where colid = 2",
        "INSERT INTO cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate,ePlayIterationValue, ePlayIterationType, "
        "eplayorder) VALUES(2, 1, 0, '', '',1, 1, 0)",
        "INSERT INTO cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate,ePlayIterationValue, ePlayIterationType, "
        "eplayorder) VALUES(2, 2, 1, '1/1/2024', '2/1/2024',5, 2, 1)",
        "select max(eplayorder) as maxp from cd where colid = 2", "select * from cd where colid = 2 and eplayorder = 0",
        "select * from cd where epk =  1", "select * from cd where epk = 1 and colid = 2",
        "select top 1 * from cd where eplayorder < 1 and colid = 2 order by eplayorder desc",
        "select top 1 * from cd where eplayorder > 0 and colid = 2 order by eplayorder ASC",
        "update cd set eplayorder = 1 where epk = 1 and colid = 2", "update cd set ePlayRepeat = 1 where  colid = 2",
        "update cd set ePlayMode = 2 where epk = 1 and colid = 2",
        "update cd set ePlayIterationType = 3 where epk = 1 and colid = 2",
        "select a.a as [Environment Name], a.pk from e a, cd b where b.colid = 2 and b.epk = a.pk order by "
        "b.eplayorder asc",
        "delete from cd where epk = 1 and colid = 2", "delete * from cd where colid = 2;",
        "delete * from c where colname = 'Evening''s walk';",
        // descriptions, pictures, places, chimes, download status
        "select * from ed where eid = 1", "insert into ed (eid, edesc) values (1, 'It''s raining');",
        "insert into imagedata (location, environment) values ('/p/Images/a.jpg', 'Env 1')",
        "select * from imagedata where environment = 'Env 1' order by location", "select * from imagedata",
        "select Environment, location as [Image Path],pid  from imagedata order by environment asc",
        "update imagedata set comments = 'A caption' where location = '/p/Images/a.jpg';",
        "update ImageData set [url] = 'https://example.org/'  where location = '/p/Images/a.jpg';",
        "update imagedata set environment = 'Env One' where environment = 'Env 1'",
        "update imagedata set location = '/q/Images/a.jpg' where pid = 1;",
        "delete * from imagedata where pid = 1;", "delete * from imagedata where environment = 'Env One';",
        "insert into imagedatasounds (location, pk, sound, owner) values ('/p/Images/b.jpg', 'k1', 'Robin', 'S')",
        "select * from imagedataSounds", "update imagedatasounds set location = '/p/Images/c.jpg' WHERE  pk = 'k1'",
        "delete * from imagedatasounds where pk = 'k1';", "insert into geodata (pk, lat) values ('k1', 51.5)",
        "select * from geodata where pk  = 'k1'", "update geodata set lon = -0.12 where pk = 'k1'",
        "select * from hourlychimes where cid = 0", "update hourlychimes set H13 = 'k1';",
        "update hourlychimes set H0 = '';", "select * from upload",
        "update upload set status = 1, currentupload = 'Robin' ", "update upload set currentupload = 'Rain';",
        "update upload set status = 0",
    };
    for (const char* sql : statements) {
        // The match is on the exact text without a semicolon, so it picks only the drop that comes
        // before table 13 exists. The later one, written with a semicolon, takes the normal path
        // and must succeed.
        if (std::string(sql) == "DROP TABLE [13]") {
            // Lives until the end of this block, so the statements after this one run without it.
            ErrorsIgnored ignore(*conn);
            conn->execute(sql);
            continue;
        }
        // Caught for each statement, so that one refusal does not end the loop and a single run
        // lists them all. When several fail, look at the first: later ones may fail only because
        // it did not run.
        try {
            conn->execute(sql);
        } catch (const DbError& e) {
            ADD_FAILURE() << sql << "\n  -> " << e.what();
        }
    }
    // A few effects, read back.
    const auto m = store::ReadMasterSettings(*conn);
    // The list sets this column three times, twice with the number 12 and last with the text '12';
    // it must read back as the text 12.
    EXPECT_EQ(m.defaultEnvironment, "12");
    // Starts at 0 in SetUp and is raised once by the list.
    EXPECT_EQ(m.cubelaunchcount, 1);
    // The statement writes the quote doubled, as 'Bob''s card', and a single one must be stored.
    EXPECT_EQ(m.defaultdriver, "Bob's card");
    // Two environments from SetUp, plus the one inserted with key 13, less the same one deleted:
    // 2.
    EXPECT_EQ(conn->execute("select count(*) as cnt from [e]").field("cnt").asInt(), 2);
    // The list ends by dropping table 13, so selecting from it must fail. It also shows that
    // errors are thrown again after the ignored drop.
    EXPECT_THROW(conn->execute("select * from 13"), DbError);
    // For k1 the list writes 0, then -1 to the whole table, then 1 to rows outside Sound Loops and
    // Brainwaves. The last of these names the column as G, so the 1 also shows that column names
    // ignore case.
    EXPECT_EQ(conn->execute("select * from [12] where pk = 'k1'").field("g").asInt(), 1);
    // Set to 30000 first, then to 22050, and at last copied from samplingrate, which SetUp made
    // 22050 for this row.
    EXPECT_EQ(conn->execute("select * from [12] where pk = 'k1'").field("frequency").asInt(), 22050);
    EXPECT_EQ(conn->execute("select H13 from hourlychimes").field("h13").asText(), "k1");
    // The added collection was renamed and then deleted under the new name, which leaves the one
    // from SetUp.
    EXPECT_EQ(conn->execute("select count(*) as n from c").field("n").asInt(), 1);
}

TEST_F(SystemStatements, SoundTableQueryGivesTheRowsInCategoryAndTitleOrder) {
    // Differs from k1 only in case, so the two tie in the sort and both must be in the result.
    conn->execute("insert into [12] (pk, a, b, loaded) values ('k3', 'birds', 'robin', 1)");
    conn->execute("insert into [12] (pk, a, b, loaded) values ('k4', 'Birds', 'Crow', 1)");
    // Not loaded, so the where clause must leave it out; with it there would be five rows.
    conn->execute("insert into [12] (pk, a, b, loaded) values ('k5', 'Birds', 'Wren', 0)");
    Recordset rs = conn->execute(
        "select a,b,c,d,e,f,g,h,i,Frequency,ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
        "ApplyRandomFrequency, pk, StartTime, endTime, StartDate, EndDate, Loaded, Private, [Interval], "
        "[IntervalType], [UseInterval], [UseTime], [UseDate], [loaded], [imagelink], [note], [url], [location] FROM "
        "[12] where loaded=1 order by a, b");
    // loaded is selected twice and counts twice, which makes 31. The checks stop the test here on
    // a mismatch because the lines below index by position.
    ASSERT_EQ(rs.fieldCount(), 31u);
    const auto m = rs.getRows();
    // The result is indexed by field first and row second: the outer size is the 31 fields, and
    // m[14] is the pk column with its four rows k1 to k4.
    ASSERT_EQ(m.size(), 31u);
    ASSERT_EQ(m[14].size(), 4u);
    // Birds: Crow, Robin/robin (both kept), then Sound Loops: Rain.
    EXPECT_EQ(m[1][0].asText(), "Crow");
    // Robin and robin are equal to the sort, so either may come first. Only the length is checked:
    // both have 5 letters, while Crow, Rain and Wren have 4.
    EXPECT_EQ(m[1][1].asText().size(), 5u);
    EXPECT_EQ(m[1][2].asText().size(), 5u);
    // A sort that minded case would put the lower-case birds after Sound Loops, and this last row
    // would then be birds.
    EXPECT_EQ(m[0][3].asText(), "Sound Loops");
    // Field 26 is the second loaded column, and it holds its value just as the first one at 19
    // does.
    EXPECT_EQ(m[26][0].asInt(), 1);
    // Field 27 is imagelink, which the insert of k4 left out; it must come back as null, not as
    // empty text.
    EXPECT_TRUE(m[27][0].isNull());
}
