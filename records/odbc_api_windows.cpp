// The ODBC functions the plant's connection calls, from the system's odbc32.dll loaded when the
// first connection is made rather than imported: odbc32 brings user32 along, and a console program
// that has loaded user32 no longer hears of log-off and shut-down (veldrin-cli's stop requests), nor
// should a laptop that never syncs load the driver manager at all. Only System32's copy is loaded.
// Without it every call fails as the driver manager would (SQL_ERROR), and the connection says so.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: sql.h uses its types.
#include <sql.h>
#include <sqlext.h>

namespace {

HMODULE DriverManager() {
    static const HMODULE module = LoadLibraryExW(L"odbc32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

// The function of odbc32 with the type of its declaration in sql.h; nullptr when it is missing.
template <typename Function>
Function* Find(const char* name) {
    const HMODULE module = DriverManager();
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress returns a generic function pointer; the declaration says which one it is.
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

#define VELDRIN_ODBC_CALL(name, ...)                           \
    static auto* const function = Find<decltype(name)>(#name); \
    return function == nullptr ? SQL_ERROR : function(__VA_ARGS__)

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    VELDRIN_ODBC_CALL(SQLAllocHandle, type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    VELDRIN_ODBC_CALL(SQLFreeHandle, type, handle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    VELDRIN_ODBC_CALL(SQLSetEnvAttr, env, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    VELDRIN_ODBC_CALL(SQLSetConnectAttrW, dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    VELDRIN_ODBC_CALL(SQLDriverConnectW, dbc, window, in, inLength, out, outSize, outLength, completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    VELDRIN_ODBC_CALL(SQLDisconnect, dbc);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    VELDRIN_ODBC_CALL(SQLEndTran, type, handle, completion);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT size, SQLSMALLINT* length) {
    VELDRIN_ODBC_CALL(SQLGetDiagRecW, type, handle, record, state, native, message, size, length);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    VELDRIN_ODBC_CALL(SQLExecDirectW, stmt, text, length);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    VELDRIN_ODBC_CALL(SQLPrepareW, stmt, text, length);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT position, SQLSMALLINT direction, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                                   SQLLEN bufferLength, SQLLEN* indicator) {
    VELDRIN_ODBC_CALL(SQLBindParameter, stmt, position, direction, cType, sqlType, size, digits, value, bufferLength,
                      indicator);
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT position, SQLSMALLINT* type, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    VELDRIN_ODBC_CALL(SQLDescribeParam, stmt, position, type, size, digits, nullable);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    VELDRIN_ODBC_CALL(SQLExecute, stmt);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns) {
    VELDRIN_ODBC_CALL(SQLNumResultCols, stmt, columns);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT size,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* columnSize, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
    VELDRIN_ODBC_CALL(SQLDescribeColW, stmt, column, name, size, nameLength, type, columnSize, digits, nullable);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    VELDRIN_ODBC_CALL(SQLFetch, stmt);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    VELDRIN_ODBC_CALL(SQLGetData, stmt, column, cType, value, bufferLength, indicator);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    VELDRIN_ODBC_CALL(SQLFreeStmt, stmt, option);
}

}  // extern "C"
