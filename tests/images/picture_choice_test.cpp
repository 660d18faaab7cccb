/*
 * Checks how GetNewImageName picks the next or previous picture of the current environment. It
 * finds the environment by its key, walks that environment's rows in path order as a ring,
 * starting from the path in sCurrentImage, and stores the path it lands on there. Because that
 * global and bImageListSearched carry the place between calls, the order of calls matters.
 */
#include <gtest/gtest.h>

#include "ImagesFixture.h"

namespace {

using imagestest::ImagesTest;

// The first environment, renamed to a name with an apostrophe, with exactly the given pictures.
class PictureChoice : public ImagesTest {
protected:
    void SetUp() override {
        ImagesTest::SetUp();
        ml::Conn().execute("update e set a = ? where b = '1'", {std::string(kName)});
        ml::Conn().execute("delete from imagedata");
        ml::sCurrentEnvKey = "1";
        frame.captions.clear();
    }
    void Pictures(std::initializer_list<const char*> locations) {
        for (const char* l : locations)
            ml::Conn().execute("insert into imagedata (location, environment) values (?, ?)",
                               {std::string(l), std::string(kName)});
    }
    static std::string Next(bool previous = false) { return ml::images::GetNewImageName(previous).toStdString(); }

    static constexpr const char* kName = "Farmer's Field";
};

TEST_F(PictureChoice, NoCurrentEnvironmentGivesEmptyTextAndSaysSoInTheCaption) {
    ml::sCurrentEnvKey = "999";
    ml::sCurrentImage = "/x/kept.jpg";
    EXPECT_EQ(Next(), "");
    // When no environment is found, the remembered place is left untouched.
    EXPECT_EQ(ml::sCurrentImage, "/x/kept.jpg");
    ASSERT_EQ(frame.captions.size(), 1u);
    EXPECT_EQ(frame.captions[0], "Current Environment: None");
}

TEST_F(PictureChoice, AnEnvironmentWithoutPicturesGivesTheDefaultPictureAndKeepsThePlace) {
    ml::sCurrentImage = "/x/kept.jpg";
    const std::string def = (folder + "/Images/default.jpg").toStdString();
    EXPECT_EQ(Next(), def);
    EXPECT_EQ(Next(true), def);
    EXPECT_EQ(ml::sCurrentImage, "/x/kept.jpg");
}

TEST_F(PictureChoice, TheFirstCallOfARunStepsPastTheFirstPictureAndTheRingWraps) {
    Pictures({"/p/C.jpg", "/p/A.jpg", "/p/B.jpg"});
    // The rows sort to A, B, C whatever the order of insertion. The first call starts at A and
    // steps on to B; C follows, then the wrap to A.
    EXPECT_EQ(Next(), "/p/B.jpg");
    EXPECT_EQ(Next(), "/p/C.jpg");
    EXPECT_EQ(Next(), "/p/A.jpg");
    EXPECT_EQ(Next(), "/p/B.jpg");
    EXPECT_EQ(Next(true), "/p/A.jpg");
    EXPECT_EQ(Next(true), "/p/C.jpg");
    EXPECT_EQ(ml::sCurrentImage, "/p/C.jpg");
}

TEST_F(PictureChoice, AfterAnEnvironmentSwitchTheFirstCallReturnsTheFirstPicture) {
    Pictures({"/p/A.jpg", "/p/B.jpg", "/p/C.jpg"});
    // This call uses up the special first step of a run, so the cleared place below leads to A and
    // not to B.
    Next();
    ml::sCurrentImage.clear();  // what the activation of an environment does
    EXPECT_EQ(Next(), "/p/A.jpg");
    EXPECT_EQ(Next(), "/p/B.jpg");
}

TEST_F(PictureChoice, OnePictureIsBothNextAndPrevious) {
    Pictures({"/p/only.jpg"});
    for (bool previous : {false, true, false, true}) EXPECT_EQ(Next(previous), "/p/only.jpg");
}

TEST_F(PictureChoice, APictureRemovedFromTheEnvironmentGivesTheDefaultUntilTheEnvironmentIsActivatedAgain) {
    Pictures({"/p/A.jpg", "/p/B.jpg"});
    EXPECT_EQ(Next(), "/p/B.jpg");
    ml::Conn().execute("delete from imagedata where location = '/p/B.jpg'");
    const std::string def = (folder + "/Images/default.jpg").toStdString();
    EXPECT_EQ(Next(), def);
    EXPECT_EQ(Next(true), def);
    ml::sCurrentImage.clear();
    EXPECT_EQ(Next(), "/p/A.jpg");
}

TEST_F(PictureChoice, TwoRowsOfOnePathHoldTheWalkAtTheFirstOfThem) {
    Pictures({"/p/A.jpg", "/p/X.jpg", "/p/X.jpg", "/p/Z.jpg"});
    // Setting the flag skips the first-call rule. The place is found by path: X is first met at
    // index 1, so next gives index 2, again X, and previous gives index 0, A. Z is not reached.
    ml::bImageListSearched = true;
    ml::sCurrentImage = "/p/X.jpg";
    EXPECT_EQ(Next(), "/p/X.jpg");
    EXPECT_EQ(Next(), "/p/X.jpg");
    EXPECT_EQ(Next(true), "/p/A.jpg");
}

}  // namespace
