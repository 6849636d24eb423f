// Resource identifiers: dialogs, strings, icon, banner and the controls of the dialogs.
#pragma once

inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDD_VELDRIN_DIALOG = 102;
inline constexpr unsigned IDR_MAINFRAME = 128;
inline constexpr unsigned IDB_BANNER = 132;
inline constexpr unsigned IDD_TREND = 140;
inline constexpr unsigned IDS_TREND = 141;

inline constexpr int IDC_STATIC = -1;

// Step1 - Select Serial Port
inline constexpr int IDC_GROUP_PORT = 1002;
inline constexpr int IDC_PORT = 1006;
inline constexpr int IDC_OPEN = 1010;
// Step2 - Real-time Monitoring
inline constexpr int IDC_GROUP_MONITOR = 1043;
inline constexpr int IDC_PV = 1046;
inline constexpr int IDC_START = 1049;
inline constexpr int IDC_STOP = 1050;
// Step3 - Temperature Modification
inline constexpr int IDC_GROUP_MODIFY = 1044;
inline constexpr int IDC_CORRECTION = 1047;
inline constexpr int IDC_MODIFY = 1051;
// Step4 - Configuration
inline constexpr int IDC_GROUP_CONFIG = 1004;
inline constexpr int IDC_SENSOR = 1011;
inline constexpr int IDC_ZERO = 1014;
inline constexpr int IDC_SPAN = 1015;
inline constexpr int IDC_UPLOAD = 1016;
inline constexpr int IDC_DOWNLOAD = 1017;
inline constexpr int IDC_CLEAR = 1018;
// Step5 - Loop Current Test
inline constexpr int IDC_GROUP_LOOP_TEST = 1040;
inline constexpr int IDC_TEST_3_9MA = 1023;  // first of the seven loop-test radios
inline constexpr int IDC_TEST_4MA = 1060;
inline constexpr int IDC_TEST_8MA = 1061;
inline constexpr int IDC_TEST_12MA = 1062;
inline constexpr int IDC_TEST_16MA = 1063;
inline constexpr int IDC_TEST_20MA = 1064;
inline constexpr int IDC_TEST_20_8MA = 1065;
inline constexpr int IDC_OTHER = 1066;
inline constexpr int IDC_TEST = 1067;
inline constexpr int IDC_EXIT = 1057;
inline constexpr int IDC_ALARM_3_9MA = 1024;  // first of the two alarm-current radios
inline constexpr int IDC_ALARM_20_8MA = 1068;
inline constexpr int IDC_GET_ALARM = 1020;
inline constexpr int IDC_SET_ALARM = 1019;

// The PV trend window
inline constexpr int IDC_TREND_SPAN = 1101;
inline constexpr int IDC_TREND_SAVE = 1102;
inline constexpr int IDC_TREND_RECORD = 1103;
inline constexpr int IDC_TREND_CURRENT = 1104;
inline constexpr int IDC_TREND_MIN = 1105;
inline constexpr int IDC_TREND_MAX = 1106;
inline constexpr int IDC_TREND_MEAN = 1107;
inline constexpr int IDC_TREND_RATE = 1108;
