// Resource identifiers: dialogs, strings, icon, banner and the controls of the dialogs.
#pragma once

// Dialogs, strings, icon and banner share one run of numbers without duplicates, although Module()
// keeps them in separate tables. They are unsigned; the control identifiers are int, which lets
// IDC_STATIC be -1.
inline constexpr unsigned IDD_ABOUTBOX = 100;
// A string's number is one above that of its dialog: 100 and 101, 140 and 141, 150 and 151, 160
// and 161. The main dialog and the password box have no string.
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDD_VELDRIN_DIALOG = 102;
// Used in two places that must agree: as the key of the image in Module() and as the last field of
// the control that shows it. The same holds for IDB_BANNER.
inline constexpr unsigned IDR_MAINFRAME = 128;
inline constexpr unsigned IDB_BANNER = 132;
inline constexpr unsigned IDD_TREND = 140;
inline constexpr unsigned IDS_TREND = 141;
inline constexpr unsigned IDD_CHECK = 150;
inline constexpr unsigned IDS_CHECK = 151;
inline constexpr unsigned IDD_RECORDS = 160;
inline constexpr unsigned IDS_RECORDS = 161;
inline constexpr unsigned IDD_RECORDS_PASSWORD = 162;

// Shared by many labels, so a search by this number cannot tell them apart. A control whose text
// or visibility is to change needs a number of its own.
inline constexpr int IDC_STATIC = -1;

// Step1 - Select Serial Port
inline constexpr int IDC_GROUP_PORT = 1002;
// Numbers in the five steps follow neither the step nor the table order: 1044 is the Step3 box,
// while 1043 and 1046 belong to Step2. Look through all five groups before giving a new control a
// number.
inline constexpr int IDC_PORT = 1006;
inline constexpr int IDC_OPEN = 1010;
// Step2 - Real-time Monitoring
inline constexpr int IDC_GROUP_MONITOR = 1043;
inline constexpr int IDC_PV = 1046;
inline constexpr int IDC_START = 1049;
inline constexpr int IDC_STOP = 1050;
// Step3 - Temperature Modification
inline constexpr int IDC_GROUP_MODIFY = 1044;
// The correction is signed, the real temperature minus the one shown: by the dialog's own example,
// 20 - 20.1 gives -0.1.
inline constexpr int IDC_CORRECTION = 1047;
inline constexpr int IDC_MODIFY = 1051;
// Step4 - Configuration
inline constexpr int IDC_GROUP_CONFIG = 1004;
inline constexpr int IDC_SENSOR = 1011;
inline constexpr int IDC_ZERO = 1014;
inline constexpr int IDC_SPAN = 1015;
// The direction is seen from the transmitter: Upload brings its configuration into the edit boxes,
// Download puts their values into the transmitter.
inline constexpr int IDC_UPLOAD = 1016;
inline constexpr int IDC_DOWNLOAD = 1017;
inline constexpr int IDC_CLEAR = 1018;
// Step5 - Loop Current Test
inline constexpr int IDC_GROUP_LOOP_TEST = 1040;
// The next radio is 1060, not 1024: the seven follow each other in the template but not in number.
// IDC_TEST_3_9MA + 1 is IDC_ALARM_3_9MA, so go through them by name, not by arithmetic or a range.
inline constexpr int IDC_TEST_3_9MA = 1023;  // first of the seven loop-test radios
inline constexpr int IDC_TEST_4MA = 1060;
inline constexpr int IDC_TEST_8MA = 1061;
inline constexpr int IDC_TEST_12MA = 1062;
inline constexpr int IDC_TEST_16MA = 1063;
inline constexpr int IDC_TEST_20MA = 1064;
inline constexpr int IDC_TEST_20_8MA = 1065;
// Takes a current typed by the user instead of one of the seven radios; it sits just after them in
// the template and ends their group.
inline constexpr int IDC_OTHER = 1066;
inline constexpr int IDC_TEST = 1067;
// Leaves the loop test mode, as the dialog's help text says, not the program.
inline constexpr int IDC_EXIT = 1057;
// The pair is 1024 and 1068, and a range between them would take in the loop-test radios from 1060
// to 1065.
inline constexpr int IDC_ALARM_3_9MA = 1024;  // first of the two alarm-current radios
inline constexpr int IDC_ALARM_20_8MA = 1068;
inline constexpr int IDC_GET_ALARM = 1020;
inline constexpr int IDC_SET_ALARM = 1019;

// The PV trend window
inline constexpr int IDC_TREND_SPAN = 1101;
inline constexpr int IDC_TREND_SAVE = 1102;
inline constexpr int IDC_TREND_RECORD = 1103;
// This read-out and the four after it are empty in the template, so they show nothing until their
// text is set.
inline constexpr int IDC_TREND_CURRENT = 1104;
inline constexpr int IDC_TREND_MIN = 1105;
inline constexpr int IDC_TREND_MAX = 1106;
inline constexpr int IDC_TREND_MEAN = 1107;
inline constexpr int IDC_TREND_RATE = 1108;

// The check window: the step and what to do, on every page
inline constexpr int IDC_CHECK_STEP = 1201;
inline constexpr int IDC_CHECK_INSTRUCTION = 1202;
// the job
inline constexpr int IDC_CHECK_GROUP_JOB = 1210;
inline constexpr int IDC_CHECK_TAG = 1211;
inline constexpr int IDC_CHECK_DESCRIPTION = 1212;
inline constexpr int IDC_CHECK_LOCATION = 1213;
inline constexpr int IDC_CHECK_TECHNICIAN = 1214;
inline constexpr int IDC_CHECK_AMBIENT = 1215;
inline constexpr int IDC_CHECK_NOTES = 1216;
inline constexpr int IDC_CHECK_GROUP_STANDARD = 1217;
inline constexpr int IDC_CHECK_STD_ID = 1218;
inline constexpr int IDC_CHECK_STD_SERIAL = 1219;
inline constexpr int IDC_CHECK_STD_DUE = 1220;
inline constexpr int IDC_CHECK_STD_REASON = 1221;
inline constexpr int IDC_CHECK_JOB_HINT = 1222;
// the reference: typed, or read from a dry block on a port
inline constexpr int IDC_CHECK_GROUP_REFERENCE = 1223;
// Unlike the main dialog's radios, the pairs of this window have neighbouring numbers (1224 and
// 1225, 1235 and 1236, 1242 and 1243), so a range from first to second holds just the pair. Keep
// them together when renumbering.
inline constexpr int IDC_CHECK_REF_TYPED = 1224;  // first of the two reference radios
inline constexpr int IDC_CHECK_REF_BLOCK = 1225;
inline constexpr int IDC_CHECK_BLOCK_PORT = 1226;
inline constexpr int IDC_CHECK_BLOCK_PROFILE = 1227;
inline constexpr int IDC_CHECK_BLOCK_SAFE = 1228;
// the plan
inline constexpr int IDC_CHECK_GROUP_PLAN = 1230;
inline constexpr int IDC_CHECK_CONFIG_TEXT = 1231;
inline constexpr int IDC_CHECK_POINTS_UP = 1232;
inline constexpr int IDC_CHECK_POINTS_DOWN = 1233;
inline constexpr int IDC_CHECK_TOLERANCE = 1234;
inline constexpr int IDC_CHECK_TOL_C = 1235;  // first of the two tolerance-unit radios
inline constexpr int IDC_CHECK_TOL_PERCENT = 1236;
inline constexpr int IDC_CHECK_ADJUST = 1237;
inline constexpr int IDC_CHECK_BAND = 1238;
inline constexpr int IDC_CHECK_SETTLE = 1239;
inline constexpr int IDC_CHECK_LOOP = 1240;
inline constexpr int IDC_CHECK_LOOP_POINTS = 1241;
inline constexpr int IDC_CHECK_LOOP_MA = 1242;  // first of the two loop-unit radios
inline constexpr int IDC_CHECK_LOOP_C = 1243;
inline constexpr int IDC_CHECK_LOOP_TOLERANCE = 1244;
// 1246 to 1249 are free in this header, so the plan can gain four controls without renumbering the
// point's, which begin at 1250.
inline constexpr int IDC_CHECK_ALARM = 1245;
// a point
inline constexpr int IDC_CHECK_REFERENCE = 1250;
// Not the main dialog's IDC_PV (1046): each window has its own field, and setting one does not
// change the other.
inline constexpr int IDC_CHECK_PV = 1251;
inline constexpr int IDC_CHECK_PROGRESS = 1252;
inline constexpr int IDC_CHECK_SETTLE_TEXT = 1253;
inline constexpr int IDC_CHECK_BLOCK = 1254;  // the dry block's set point, temperature and stability
// the correction, a loop point
inline constexpr int IDC_CHECK_PROPOSAL = 1255;
inline constexpr int IDC_CHECK_SHOWN = 1256;
inline constexpr int IDC_CHECK_EXPECTED = 1257;
// the end
inline constexpr int IDC_CHECK_VERDICT = 1260;
inline constexpr int IDC_CHECK_REASONS = 1261;
inline constexpr int IDC_CHECK_RECORD_TEXT = 1262;
// the table of readings
inline constexpr int IDC_CHECK_TABLE = 1265;
// the buttons
inline constexpr int IDC_CHECK_START = 1270;
inline constexpr int IDC_CHECK_CONFIRM = 1271;
inline constexpr int IDC_CHECK_TAKE_READING = 1272;
inline constexpr int IDC_CHECK_SEND = 1273;
inline constexpr int IDC_CHECK_DONT_SEND = 1274;
inline constexpr int IDC_CHECK_ENTER = 1275;
inline constexpr int IDC_CHECK_ALARM_YES = 1276;
inline constexpr int IDC_CHECK_ALARM_NO = 1277;
inline constexpr int IDC_CHECK_OPEN = 1278;
inline constexpr int IDC_CHECK_RETRY = 1279;
inline constexpr int IDC_CHECK_NEW = 1280;
inline constexpr int IDC_CHECK_SKIP = 1281;
inline constexpr int IDC_CHECK_BACK = 1282;
inline constexpr int IDC_CHECK_CANCEL = 1283;
// The buttons run from 1270 to 1284 without a gap; 1285 to 1299 are free before the labels begin.
inline constexpr int IDC_CHECK_CLOSE = 1284;

// The check window's labels and hints: each page shows and hides its own
inline constexpr int IDC_CHECK_TAG_LABEL = 1300;
// Labels that are shown and hidden must be found one by one, so they have numbers of their own
// where the main dialog's labels share IDC_STATIC.
inline constexpr int IDC_CHECK_DESCRIPTION_LABEL = 1301;
inline constexpr int IDC_CHECK_LOCATION_LABEL = 1302;
inline constexpr int IDC_CHECK_TECHNICIAN_LABEL = 1303;
inline constexpr int IDC_CHECK_AMBIENT_LABEL = 1304;
inline constexpr int IDC_CHECK_NOTES_LABEL = 1305;
inline constexpr int IDC_CHECK_STD_ID_LABEL = 1306;
inline constexpr int IDC_CHECK_STD_SERIAL_LABEL = 1307;
inline constexpr int IDC_CHECK_STD_DUE_LABEL = 1308;
inline constexpr int IDC_CHECK_STD_DUE_FORMAT = 1309;
inline constexpr int IDC_CHECK_STD_REASON_LABEL = 1310;
inline constexpr int IDC_CHECK_STD_HINT = 1311;
inline constexpr int IDC_CHECK_POINTS_UP_LABEL = 1312;
inline constexpr int IDC_CHECK_POINTS_DOWN_LABEL = 1313;
inline constexpr int IDC_CHECK_TOLERANCE_LABEL = 1314;
inline constexpr int IDC_CHECK_ADJUST_LABEL = 1315;
inline constexpr int IDC_CHECK_ADJUST_HINT = 1316;
inline constexpr int IDC_CHECK_BAND_LABEL = 1317;
inline constexpr int IDC_CHECK_SETTLE_LABEL = 1318;
inline constexpr int IDC_CHECK_LOOP_POINTS_LABEL = 1319;
inline constexpr int IDC_CHECK_LOOP_TOLERANCE_LABEL = 1320;
inline constexpr int IDC_CHECK_LOOP_TOLERANCE_HINT = 1321;
inline constexpr int IDC_CHECK_REFERENCE_LABEL = 1322;
inline constexpr int IDC_CHECK_REFERENCE_HINT = 1323;
inline constexpr int IDC_CHECK_PV_LABEL = 1324;
inline constexpr int IDC_CHECK_PROGRESS_LABEL = 1325;
inline constexpr int IDC_CHECK_SHOWN_LABEL = 1326;
inline constexpr int IDC_CHECK_TABLE_LABEL = 1327;
// The dry block's labels stand at the end of the run, apart from the reference labels at 1322 and
// 1323, so a range of numbers does not match a page.
inline constexpr int IDC_CHECK_BLOCK_PORT_LABEL = 1328;
inline constexpr int IDC_CHECK_BLOCK_PROFILE_LABEL = 1329;
inline constexpr int IDC_CHECK_BLOCK_SAFE_LABEL = 1330;
inline constexpr int IDC_CHECK_BLOCK_SAFE_HINT = 1331;

// The records window: the register's instruments and their due dates, a tag's history
inline constexpr int IDC_RECORDS_SOURCE = 1401;
// From 1401 to 1413 the numbers follow the row order of kRecordsControls.
inline constexpr int IDC_RECORDS_FILTER_LABEL = 1402;
inline constexpr int IDC_RECORDS_FILTER = 1403;
inline constexpr int IDC_RECORDS_DUE_ONLY = 1404;
inline constexpr int IDC_RECORDS_SHOW = 1405;
inline constexpr int IDC_RECORDS_LIST_LABEL = 1406;
inline constexpr int IDC_RECORDS_LIST = 1407;
inline constexpr int IDC_RECORDS_HISTORY_LABEL = 1408;
inline constexpr int IDC_RECORDS_HISTORY = 1409;
inline constexpr int IDC_RECORDS_STATUS = 1410;
// The button that asks for the history; the list that holds the rows is IDC_RECORDS_HISTORY
// (1409).
inline constexpr int IDC_RECORDS_SHOW_HISTORY = 1411;
inline constexpr int IDC_RECORDS_OPEN = 1412;
inline constexpr int IDC_RECORDS_CLOSE = 1413;
// The records window's password box
inline constexpr int IDC_PASSWORD_PROMPT = 1420;
inline constexpr int IDC_PASSWORD_LABEL = 1421;
// The box's buttons use the standard IDOK and IDCANCEL, so they need no number here.
inline constexpr int IDC_PASSWORD = 1422;
