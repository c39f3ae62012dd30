// The set-up dialogue: the prompts byte for byte, the built-in vehicle, a
// user design, and what happens to answers that a flight cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/tavro.h"
#include "support/fixture.h"

using namespace tavro;

namespace {

const std::string MENUS =
    " \n 1) Test the French 'ARIANE I' L.V.  \n \n 2) Design your own L.V.  \n"
    " \n 1) Real time  \n \n 2) instantaneous  \n";

// The answers of a small valid design after the two menus: dt 0.5 s, scale
// 1e6 m, 1 stage, payload 100 kg, stage 1000/9000 kg, Isp 300 s, 200 kN,
// Cx 0.4, Cz 0.1, wing 2 m2, reference 3 m2, speeds 10/20 m/s, altitude 0,
// one segment 0..10 s from 90 to 80 degrees.
const std::vector<std::string> ONE_STAGE = {"0.5", "1e6", "1", "100", "1000", "9000", "300", "200000",
                                            "0.4", "0.1", "2",   "3",   "10",   "20",   "0",    "1",
                                            "0",   "10",  "90",  "80"};

std::string lines(const std::vector<std::string> &answers) {
    std::string s;
    for (const std::string &a : answers) s += a + "\n";
    return s;
}

// A prompt of the design dialogue, as printed.
std::string stage_prompt(const char *fmt, int k) {
    char buf[128];
    snprintf(buf, sizeof buf, fmt, k);
    return buf;
}

}  // namespace

TEST(Dialogue, BuiltInVehicleAndStartingCondition) {
    reset_state();
    EXPECT_EQ(run_dialogue("1\n2\n"), MENUS);
    EXPECT_EQ(tim, 2);
    EXPECT_EQ(st_nb, 3);
    EXPECT_EQ(seg_nb, 12);
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(bu_st, 1);
    EXPECT_EQ(ms[4], 1750.0f);
    EXPECT_EQ(m, 208597.0f);
    EXPECT_EQ(hmax, 2000000.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(pitch, 90.0f);
    EXPECT_EQ(ct, 0);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(y[1], 6378000.0f);
    EXPECT_EQ(alt[1], 0.0f);
    EXPECT_EQ(speedx[1], 0.0f);
    EXPECT_EQ(speedz[1], 0.0f);
    EXPECT_EQ(g[1], 9.81f);
    for (int i = 1; i <= 4; i++) EXPECT_EQ(mbc[i], 0.0f) << "body " << i;
    EXPECT_EQ(th[4], 0.0f);
    EXPECT_EQ(sa[4], 0.0f);
    EXPECT_EQ(sr[4], 0.3f);
    EXPECT_EQ(cx[4], 1.0f);
    EXPECT_EQ(cz[4], 0.0f);
    EXPECT_EQ(mc[4], 0.0f);

    const float stage[3][8] = {{13750, 146280, 281, 2826600, 0.5f, 0, 0, 11.34f},
                               {3625, 33505, 296, 735810, 0.5f, 0, 0, 11.34f},
                               {1457, 8230, 443, 62890, 0.5f, 0, 0, 11.34f}};
    for (int k = 1; k <= 3; k++) {
        const float *s = stage[k - 1];
        EXPECT_EQ(ms[k], s[0]);
        EXPECT_EQ(mc[k], s[1]);
        EXPECT_EQ(isp[k], s[2]);
        EXPECT_EQ(th[k], s[3]);
        EXPECT_EQ(cx[k], s[4]);
        EXPECT_EQ(cz[k], s[5]);
        EXPECT_EQ(sa[k], s[6]);
        EXPECT_EQ(sr[k], s[7]);
    }
    const float seg[12][4] = {{0, 23, 90, 90},      {23, 25, 90, 87},    {25, 50, 87, 75},
                              {50, 75, 75, 60},     {75, 100, 60, 45},   {100, 125, 45, 30},
                              {125, 150, 30, 24},   {150, 175, 24, 22},  {175, 600, 22, 5},
                              {600, 675, 5, 2.5f},  {675, 750, 2.5f, 1}, {750, 873, 1, 0}};
    for (int j = 0; j < 12; j++) {
        EXPECT_EQ(t0[j], seg[j][0]) << "segment " << j;
        EXPECT_EQ(t1[j], seg[j][1]) << "segment " << j;
        EXPECT_EQ(pitch0[j], seg[j][2]) << "segment " << j;
        EXPECT_EQ(pitch1[j], seg[j][3]) << "segment " << j;
    }
}

// Anything but 1 or 2, readable or not, counts as 1 in either menu; an
// unreadable answer takes the rest of its line with it.
TEST(Dialogue, MenuAnswers) {
    struct Case {
        const char *input;
        int st_nb_expected;  // 3 when the built-in vehicle was loaded
        int tim_expected;
    } cases[] = {
        {"1\n2\n", 3, 2},       {"0\n2\n", 3, 2},           {"3\n2\n", 3, 2},  {"-1\n2\n", 3, 2},
        {"x\n2\n", 3, 2},       {"1\n0\n", 3, 1},           {"1\n3\n", 3, 1},  {"1\n-1\n", 3, 1},
        {"1\nabc\n", 3, 1},     {"zz 2 2\n2\n", 3, 2},      {"1 2\n", 3, 2},   {"1\n1.5\n", 3, 1},
        {"2.5 2\n1\n", 3, 1},   {"99999999999 2\n1\n", 3, 1},
    };
    for (const Case &c : cases) {
        reset_state();
        EXPECT_EQ(run_dialogue(c.input), MENUS) << c.input;
        EXPECT_EQ(st_nb, c.st_nb_expected) << c.input;
        EXPECT_EQ(tim, c.tim_expected) << c.input;
    }
}

TEST(Dialogue, OneStageDesignPromptsAndValues) {
    reset_state();
    std::string out = run_dialogue("2\n1\n" + lines(ONE_STAGE));
    EXPECT_EQ(out, MENUS +
                       " \n Time interval \n \n Max displaying height (m) \n \n Number of stages ? \n"
                       "\n Payload mass \n"
                       "\n Structure mass of 1 th stage \n\n propellent mass of 1 th stage \n"
                       "\n Isp of 1 th stage \n\n Engines thrust of 1 th stage \n\n Cx of 1 th stage \n"
                       "\n Cz of 1 th stage \n\n Wing surface of 1 th stage \n"
                       "\n Reference surface of 1 th stage \n"
                       " \n Initial speed X ? (m/s) \n \n Initial speed Z ? (m/s) \n"
                       " \n Initial altitude ? (m) \n \n Autopilot segments : \n"
                       " \n Initial segment time : \n \n Final segment time : \n"
                       " \n Initial pitch : \n \n Final pitch : \n");
    EXPECT_EQ(tim, 1);
    EXPECT_EQ(dt, 0.5f);
    EXPECT_EQ(hmax, 1e6f);
    EXPECT_EQ(st_nb, 1);
    EXPECT_EQ(ms[2], 100.0f);
    EXPECT_EQ(ms[1], 1000.0f);
    EXPECT_EQ(mc[1], 9000.0f);
    EXPECT_EQ(isp[1], 300.0f);
    EXPECT_EQ(th[1], 200000.0f);
    EXPECT_EQ(cx[1], 0.4f);
    EXPECT_EQ(cz[1], 0.1f);
    EXPECT_EQ(sa[1], 2.0f);
    EXPECT_EQ(sr[1], 3.0f);
    EXPECT_EQ(speedx[1], 10.0f);
    EXPECT_EQ(speedz[1], 20.0f);
    EXPECT_EQ(seg_nb, 1);
    EXPECT_EQ(t0[0], 0.0f);
    EXPECT_EQ(t1[0], 10.0f);
    EXPECT_EQ(pitch0[0], 90.0f);
    EXPECT_EQ(pitch1[0], 80.0f);
    EXPECT_EQ(m, 10100.0f);
    // The payload's own body data, whatever the design says.
    EXPECT_EQ(th[2], 0.0f);
    EXPECT_EQ(sr[2], 0.3f);
    EXPECT_EQ(cx[2], 1.0f);
    EXPECT_EQ(y[1], 6378000.0f);
    EXPECT_EQ(alt[1], 0.0f);
}

// No stage: the payload mass is followed straight by the speeds, the payload
// is body 1, and the vehicle is the payload alone.
TEST(Dialogue, NoStages) {
    reset_state();
    std::string out = run_dialogue("2\n2\n0.1\n1000\n0\n250\n0\n0\n0\n0\n");
    EXPECT_EQ(out, MENUS +
                       " \n Time interval \n \n Max displaying height (m) \n \n Number of stages ? \n"
                       "\n Payload mass \n"
                       " \n Initial speed X ? (m/s) \n \n Initial speed Z ? (m/s) \n"
                       " \n Initial altitude ? (m) \n \n Autopilot segments : \n");
    EXPECT_EQ(st_nb, 0);
    EXPECT_EQ(seg_nb, 0);
    EXPECT_EQ(ms[1], 250.0f);
    EXPECT_EQ(m, 250.0f);
    EXPECT_EQ(sr[1], 0.3f);
    EXPECT_EQ(cx[1], 1.0f);
    EXPECT_EQ(th[1], 0.0f);
    EXPECT_EQ(pitch, 90.0f);
}

// Ten stages use every slot up to 11, and each question runs through every
// stage before the next question is asked.
TEST(Dialogue, TenStagesAskEachQuestionAcrossAllStages) {
    reset_state();
    std::string in = "2\n2\n0.1\n1000\n10\n5\n";
    for (int row = 0; row < 8; row++)
        for (int k = 1; k <= 10; k++) in += std::to_string(100 * (row + 1) + k) + "\n";
    in += "0\n0\n0\n2\n";
    in += "0\n10\n90\n80\n10\n20\n80\n45\n";
    std::string out = run_dialogue(in);

    const char *rows[8] = {"\n Structure mass of %d th stage \n", "\n propellent mass of %d th stage \n",
                           "\n Isp of %d th stage \n",            "\n Engines thrust of %d th stage \n",
                           "\n Cx of %d th stage \n",             "\n Cz of %d th stage \n",
                           "\n Wing surface of %d th stage \n",   "\n Reference surface of %d th stage \n"};
    std::string expected;
    for (const char *r : rows)
        for (int k = 1; k <= 10; k++) expected += stage_prompt(r, k);
    EXPECT_NE(out.find(expected), std::string::npos);

    float *arrays[8] = {ms, mc, isp, th, cx, cz, sa, sr};
    for (int row = 0; row < 8; row++)
        for (int k = 1; k <= 10; k++)
            EXPECT_EQ(arrays[row][k], static_cast<float>(100 * (row + 1) + k)) << "row " << row << " stage " << k;
    EXPECT_EQ(ms[11], 5.0f);
    EXPECT_EQ(mc[11], 0.0f);
    EXPECT_EQ(sr[11], 0.3f);
    EXPECT_EQ(seg_nb, 2);
    EXPECT_EQ(t0[1], 10.0f);
    EXPECT_EQ(t1[1], 20.0f);
    EXPECT_EQ(pitch0[1], 80.0f);
    EXPECT_EQ(pitch1[1], 45.0f);
    // Structure and propellant of every stage plus the payload.
    float sum = 0;
    for (int k = 1; k <= 10; k++) sum = static_cast<float>((static_cast<double>(mc[k]) + sum) + ms[k]);
    sum = static_cast<float>(sum + 5.0);
    EXPECT_EQ(m, sum);
}

// A rejected answer is reported, its line is dropped, and the same question
// is asked again; the answers after it keep their places. An answer that is
// no number, a count that is not a whole number and a number too large for
// its type each get their own words.
TEST(Dialogue, RejectedAnswersAreAskedAgain) {
    const char *const NOT_A_NUMBER = " That is not a finite number; please type it again.\n";
    const char *const NOT_WHOLE = " A whole number is needed; please type it again.\n";
    const char *const OUT_OF_RANGE = " That number is out of range; please type it again.\n";
    struct Case {
        int index;            // which answer of ONE_STAGE is replaced
        const char *bad;      // the rejected answer (a whole line)
        const char *message;  // what the dialogue says about it
    } cases[] = {
        {0, "0", "The time interval must be above 0 s"},
        {0, "-0.1", "The time interval must be above 0 s"},
        {0, "abc", NOT_A_NUMBER},
        {0, "nan", NOT_A_NUMBER},
        {0, "inf", NOT_A_NUMBER},
        {0, "1e40", OUT_OF_RANGE},
        {0, "0.5x 7", NOT_A_NUMBER},
        {1, "0", "The height must be above 0 m"},
        {2, "11", "The number of stages must be 0 to 10"},
        {2, "-1", "The number of stages must be 0 to 10"},
        {2, "99999999999", OUT_OF_RANGE},
        {2, "1.5", NOT_WHOLE},
        {2, "2.5", NOT_WHOLE},
        {2, "1e1", NOT_WHOLE},
        {2, "two", NOT_A_NUMBER},
        {3, "0", "The payload mass must be above 0 kg"},
        {3, "1e40", OUT_OF_RANGE},
        {4, "-1", "A mass must be 0 kg or more"},
        {4, "-1e40", OUT_OF_RANGE},
        {5, "-1", "A mass must be 0 kg or more"},
        {5, "3.5e38", OUT_OF_RANGE},
        {6, "0", "The Isp must be above 0 s"},
        {6, "-300", "The Isp must be above 0 s"},
        {14, "-5", "The altitude must be 0 m or more"},
        {15, "53", "The number of segments must be 0 to 52"},
        {15, "-1", "The number of segments must be 0 to 52"},
        {15, "0.5", NOT_WHOLE},
        {17, "0", "The final time must differ from the initial time"},
        {18, "-", NOT_A_NUMBER},
    };
    for (const Case &c : cases) {
        reset_state();
        std::vector<std::string> answers = ONE_STAGE;
        answers.insert(answers.begin() + c.index, c.bad);
        std::string out = run_dialogue("2\n1\n" + lines(answers));
        std::string context = std::string("answer ") + std::to_string(c.index) + " '" + c.bad + "'";
        EXPECT_NE(out.find(c.message), std::string::npos) << context;
        // Asked again once: one rejection, and no other words for it.
        size_t rejections = 0;
        for (size_t at = out.find("please type it again"); at != std::string::npos;
             at = out.find("please type it again", at + 1))
            rejections++;
        EXPECT_EQ(rejections, 1u) << context;
        // Everything lands where the valid design puts it.
        EXPECT_EQ(dt, 0.5f) << context;
        EXPECT_EQ(hmax, 1e6f) << context;
        EXPECT_EQ(st_nb, 1) << context;
        EXPECT_EQ(ms[2], 100.0f) << context;
        EXPECT_EQ(isp[1], 300.0f) << context;
        EXPECT_EQ(seg_nb, 1) << context;
        EXPECT_EQ(t1[0], 10.0f) << context;
        EXPECT_EQ(pitch1[0], 80.0f) << context;
        EXPECT_EQ(m, 10100.0f) << context;
    }
}

// Values a flight can use are taken as typed, however odd.
TEST(Dialogue, OddButUsableValuesAreTakenAsTyped) {
    reset_state();
    std::vector<std::string> answers = ONE_STAGE;
    answers[7] = "-5000";   // thrust
    answers[8] = "-1";      // Cx
    answers[12] = "-30";    // speed X
    answers[17] = "-10";    // final time before the initial time: never applies
    answers[18] = "400";    // pitch
    run_dialogue("2\n1\n" + lines(answers));
    EXPECT_EQ(th[1], -5000.0f);
    EXPECT_EQ(cx[1], -1.0f);
    EXPECT_EQ(speedx[1], -30.0f);
    EXPECT_EQ(t1[0], -10.0f);
    EXPECT_EQ(pitch0[0], 400.0f);
}

// The typed start altitude puts body 1 straight above the launch point.
TEST(Dialogue, InitialAltitude) {
    struct Case {
        const char *typed;
        float y1, alt1;
    } cases[] = {{"0", 6378000.0f, 0.0f}, {"1000", 6379000.0f, 1000.0f}, {"0.3", 6378000.5f, 0.3f}};
    for (const Case &c : cases) {
        reset_state();
        std::vector<std::string> answers = ONE_STAGE;
        answers[14] = c.typed;
        run_dialogue("2\n1\n" + lines(answers));
        EXPECT_EQ(x[1], 0.0f) << c.typed;
        EXPECT_EQ(y[1], c.y1) << c.typed;
        EXPECT_EQ(alt[1], c.alt1) << c.typed;
    }
}

// Input that ends before the dialogue is complete ends the program.
TEST(DialogueDeathTest, EndOfInputExitsWithStatus1) {
    const char *inputs[] = {"", "1\n", "2\n1\n0.5\n", "2\n1\nabc\n"};
    for (const char *in : inputs) {
        EXPECT_EXIT(
            {
                reset_state();
                run_dialogue(in);
            },
            ::testing::ExitedWithCode(1), "input ended")
            << in;
    }
}
