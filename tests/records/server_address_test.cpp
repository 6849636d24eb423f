// The server's address as the ODBC driver manager gets it: a postgresql:// address becomes the
// PostgreSQL driver's connection string, TLS unless the address is this machine's or says otherwise,
// values quoted so that none adds a key, and a password refused in an address and hidden in errors.
#include <gtest/gtest.h>

#include <string>

#include "records/server_address.h"
#include "records/store.h"

namespace {

using namespace records;

constexpr const char* kDriver = "Driver={PostgreSQL Unicode};";

TEST(ServerAddressTest, APostgresqlAddressBecomesTheDriversConnectionString) {
    struct Case {
        const char* address;
        std::string expected;
    };
    const std::string d = kDriver;
    const Case cases[] = {
        {"postgresql://tech@db.plant.example:5433/veldrin",
         d + "Server=db.plant.example;Port=5433;Database=veldrin;Uid=tech;SSLmode=require"},
        {"postgres://tech@db.plant.example/veldrin",
         d + "Server=db.plant.example;Port=5432;Database=veldrin;Uid=tech;SSLmode=require"},
        {"  POSTGRESQL://db/records  ", d + "Server=db;Port=5432;Database=records;SSLmode=require"},
        {"postgresql://tech@10.0.0.7/veldrin?sslmode=verify-full",
         d + "Server=10.0.0.7;Port=5432;Database=veldrin;Uid=tech;SSLmode=verify-full"},
        {"postgresql://tech@db/veldrin?sslmode=disable",
         d + "Server=db;Port=5432;Database=veldrin;Uid=tech;SSLmode=disable"},
        {"postgresql://tech@db/veldrin?sslmode=prefer",
         d + "Server=db;Port=5432;Database=veldrin;Uid=tech;SSLmode=prefer"},
        // This machine: TLS when the server offers it.
        {"postgresql://tech@localhost/veldrin",
         d + "Server=localhost;Port=5432;Database=veldrin;Uid=tech;SSLmode=prefer"},
        {"postgresql://tech@127.0.0.1:5999/veldrin",
         d + "Server=127.0.0.1;Port=5999;Database=veldrin;Uid=tech;SSLmode=prefer"},
        {"postgresql://tech@[::1]:6000/veldrin", d + "Server=::1;Port=6000;Database=veldrin;Uid=tech;SSLmode=prefer"},
        {"postgresql://tech@[fd00::7]/veldrin",
         d + "Server=fd00::7;Port=5432;Database=veldrin;Uid=tech;SSLmode=require"},
        // Percent-decoded, then quoted: nothing in a value adds a key.
        {"postgresql://Zo%C3%AB%20M@db/plant%20records",
         d + "Server=db;Port=5432;Database={plant records};Uid={Zoë M};SSLmode=require"},
        {"postgresql://x%3BPwd%3Dstolen@db/v%7D%3BDriver%3D%7Bevil%7D",
         d + "Server=db;Port=5432;Database={v}};Driver={evil}}};Uid={x;Pwd=stolen};SSLmode=require"},
        // An ODBC string or a DSN is the user's own: kept as it is.
        {"DSN=plant", "DSN=plant"},
        {"Driver={PostgreSQL Unicode};Server=db;Database=v;Uid=t;SSLmode=require",
         "Driver={PostgreSQL Unicode};Server=db;Database=v;Uid=t;SSLmode=require"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseServerAddress(c.address).connectionString, c.expected) << c.address;
    }
    // The name the 64-bit Windows installer gives the driver, for a driver manager without the first.
    EXPECT_EQ(ParseServerAddress("postgresql://t@db/v").otherDriver,
              "Driver={PostgreSQL Unicode(x64)};Server=db;Port=5432;Database=v;Uid=t;SSLmode=require");
    EXPECT_EQ(ParseServerAddress("DSN=plant").otherDriver, "");
}

TEST(ServerAddressTest, AnAddressThatCannotBeUsedIsRefusedWithTheReason) {
    struct Case {
        const char* address;
        const char* reason;
    };
    const Case cases[] = {
        {"postgresql://tech:secret@db/veldrin", "holds a password"},
        {"postgresql://tech@db/veldrin?password=secret", "holds a password"},
        {"postgresql://tech@db/veldrin?sslmode=off", "sslmode \"off\""},
        {"postgresql://tech@db/veldrin?application_name=x", "\"application_name\" is not known"},
        {"postgresql://tech@db:0/veldrin", "port \"0\""},
        {"postgresql://tech@db:65536/veldrin", "port \"65536\""},
        {"postgresql://tech@db:54x/veldrin", "port \"54x\""},
        {"postgresql://tech@/veldrin", "names no host"},
        {"postgresql://tech@db", "names no database"},
        {"postgresql://tech@db/v%2", "two hexadecimal digits"},
        {"postgresql://tech@db/v%00x", "NUL"},
        {"postgresql://tech@[::1/veldrin", "not closed"},
        {"mysql://db/veldrin", "only postgresql://"},
        {"db.plant.example", "neither"},
        {"", "neither"},
    };
    for (const Case& c : cases) {
        try {
            ParseServerAddress(c.address);
            ADD_FAILURE() << c.address << " was taken";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::Refused) << c.address;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.address << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(ServerAddressTest, APasswordIsQuotedWhenAddedAndNeverShown) {
    EXPECT_EQ(WithPassword("DSN=plant", "p;w}d{"), "DSN=plant;Pwd={p;w}}d{}");
    EXPECT_EQ(WithPassword("DSN=plant;", "x"), "DSN=plant;Pwd={x}");
    EXPECT_EQ(WithPassword("DSN=plant", ""), "DSN=plant");

    struct Case {
        const char* connectionString;
        const char* display;
    };
    const Case cases[] = {
        {"DSN=plant;Pwd={p;w}}d{}", "DSN=plant"},
        {"Driver={PostgreSQL Unicode};PASSWORD=hunter2;Server=db", "Driver={PostgreSQL Unicode};Server=db"},
        {"Server=db; pwd = {a}};Uid=x} ;Uid=t", "Server=db;Uid=t"},
        {"Server=db;Uid=t", "Server=db;Uid=t"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutPassword(c.connectionString), c.display) << c.connectionString;
        EXPECT_EQ(ParseServerAddress(c.connectionString).display, c.display) << c.connectionString;
    }
}

TEST(ServerAddressTest, ValuesAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},   {"a;b", "{a;b}"}, {"a}b", "{a}}b}"}, {"{a", "{{a}"},   {"a=b", "{a=b}"},
        {" lead", "{ lead}"}, {"a b", "{a b}"}, {"", "{}"},        {"温度", "温度"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OdbcValue(c.value), c.quoted) << c.value;
    }
}

}  // namespace
