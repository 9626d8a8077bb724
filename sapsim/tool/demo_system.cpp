/*
 * Writes the demo system file: the standard logon and readers, then country names, customers,
 * document headers and document lines with made-up content. Each add function declares one table
 * and then adds its rows, whose values are matched to the fields by position. The tables refer to
 * each other by number ranges and remainders repeated in the functions, so a change to the
 * customer count, the document numbers or the company code rule has to be made wherever it is
 * used. writeDemoSystem runs them all on one writer and commits at the end.
 */
#include "demo_system.h"

#include "random.h"

#include <standard_system.h>

namespace sapsim {

namespace {

// The key is client, language and country, so a country may appear once per language: AT has an
// English and a German row. Countries are not translated into every language, which gives a reader
// that joins on one language some gaps to handle.
void addCountries(SystemWriter &w)
{
    w.addTable("T005T",
               {{"MANDT", 'C', 3, 0, "Client", true},
                {"SPRAS", 'C', 1, 0, "Language Key", true},
                {"LAND1", 'C', 3, 0, "Country Key", true},
                {"LANDX", 'C', 15, 0, "Country Name"},
                {"NATIO", 'C', 15, 0, "Nationality"}},
               "TRANSP", "Country Names");
    // Language, country, name and nationality; the client is added in the loop below. Names may
    // have at most 15 characters, the length of LANDX and NATIO. The two rows for CI differ in
    // their apostrophe, a plain one in English and a typographic one in French.
    const char *rows[][4] = {{"E", "AT", "Austria", "Austrian"},
                             {"E", "BE", "Belgium", "Belgian"},
                             {"E", "CH", "Switzerland", "Swiss"},
                             {"E", "CI", "Côte d'Ivoire", "Ivorian"},
                             {"E", "CN", "China", "Chinese"},
                             {"E", "CZ", "Czech Republic", "Czech"},
                             {"E", "DE", "Germany", "German"},
                             {"E", "DK", "Denmark", "Danish"},
                             {"E", "ES", "Spain", "Spanish"},
                             {"E", "FI", "Finland", "Finnish"},
                             {"E", "FR", "France", "French"},
                             {"E", "GB", "United Kingdom", "British"},
                             {"E", "IE", "Ireland", "Irish"},
                             {"E", "IT", "Italy", "Italian"},
                             {"E", "JP", "Japan", "Japanese"},
                             {"E", "NL", "Netherlands", "Dutch"},
                             {"E", "NO", "Norway", "Norwegian"},
                             {"E", "PL", "Poland", "Polish"},
                             {"E", "PT", "Portugal", "Portuguese"},
                             {"E", "SE", "Sweden", "Swedish"},
                             {"E", "US", "USA", "American"},
                             {"D", "AT", "Österreich", "österreichisch"},
                             {"D", "CH", "Schweiz", "schweizerisch"},
                             {"D", "DE", "Deutschland", "deutsch"},
                             {"D", "DK", "Dänemark", "dänisch"},
                             {"D", "ES", "Spanien", "spanisch"},
                             {"D", "FR", "Frankreich", "französisch"},
                             {"D", "GB", "Großbritannien", "britisch"},
                             {"D", "JP", "Japan", "japanisch"},
                             {"D", "US", "USA", "amerikanisch"},
                             {"J", "JP", "日本", "日本人"},
                             {"F", "CI", "Côte d’Ivoire", "ivoirien"}};
    // All rows get client 800, as do the customers and documents below.
    for (const auto &r : rows)
        w.addRow("T005T", {"800", r[0], r[1], r[2], r[3]});
}

// Runs parallel to kCountries: index 4 is Paris here and FR there. An entry added to or removed
// from one list needs the same change at the same place in the other, or cities land in the wrong
// country and a longer city list is read past the end of the countries.
const std::vector<std::string> kCities = {"Berlin", "Hamburg", "München", "Köln", "Paris",
                                          "Lyon",   "London",  "Madrid",  "Wien", "Zürich",
                                          "Praha",  "Kraków",  "Tokyo",   "Oslo", "Dublin"};
const std::vector<std::string> kCountries = {"DE", "DE", "DE", "DE", "FR", "FR", "GB", "ES",
                                             "AT", "CH", "CZ", "PL", "JP", "NO", "IE"};
// Serves as the company name, the "c/o" name, the street and the user who created a record, so a
// longer entry has to fit all of those fields. ERNAM and USNAM have 12 characters.
const std::vector<std::string> kNames = {"Meier", "Schulz",   "Dupont",  "Smith",  "García",
                                         "Novák", "Kowalski", "Tanaka",  "Hansen", "Murphy",
                                         "Rossi", "Bauer",    "Lefèvre", "Jones",  "Fischer"};
// Picked independently of the name and the country, so a customer in Tokyo may well be a GmbH.
const std::vector<std::string> kForms = {"GmbH", "AG",         "SA",   "Ltd.", "S.L.", "s.r.o.",
                                         "KG",   "Sp. z o.o.", "K.K.", "AS",   "plc"};

// Adds seven hand-written customers, numbers 1 to 7, and then generated ones from 8 to 3000. Fixed
// rows come first, so their content and numbers do not depend on any random draw.
void addCustomers(SystemWriter &w)
{
    // Sixteen fields, and both the special rows and the generated ones list sixteen values in this
    // order. A new field needs a value in each of them.
    w.addTable("KNA1",
               {{"MANDT", 'C', 3, 0, "Client", true},
                {"KUNNR", 'C', 10, 0, "Customer Number", true},
                {"LAND1", 'C', 3, 0, "Country Key"},
                {"NAME1", 'C', 35, 0, "Name 1"},
                {"NAME2", 'C', 35, 0, "Name 2"},
                {"ORT01", 'C', 35, 0, "City"},
                {"PSTLZ", 'C', 10, 0, "Postal Code"},
                {"STRAS", 'C', 35, 0, "House number and street"},
                {"TELF1", 'C', 16, 0, "Telephone 1"},
                {"ERDAT", 'D', 8, 0, "Date on which the Record Was Created"},
                {"ERNAM", 'C', 12, 0, "Name of Person who Created the Object"},
                {"KTOKD", 'C', 4, 0, "Customer Account Group"},
                {"BRSCH", 'C', 4, 0, "Industry key"},
                {"LOEVM", 'C', 1, 0, "Central Deletion Flag for Master Record"},
                {"JMZAH", 'N', 6, 0, "Yearly number of employees"},
                {"UMSAT", 'P', 15, 2, "Annual sales"}},
               "TRANSP", "General Data in Customer Master");
    // Rows that exercise quoting, non-ASCII text, blanks and signs.
    const std::vector<std::vector<Value>> special = {
        {"800", "0000000001", "IE", "O'Brien & Sons Ltd.", "", "Dublin", "D02 X285",
         "1 O'Connell Street", "+353 1 234567", "20150302", "MIGRATION", "0001", "RETL", "", 12,
         "1250000.50"},
        {"800", "0000000002", "DE", "Müller Maschinenbau GmbH", "Werk Süd", "München", "80331",
         "Straße des 17. Juni 4", "+49 89 123456", "20180715", "HUBER", "0001", "MECH", "", 480,
         "98765432.10"},
        {"800", "0000000003", "FR", "Société Générale d'Équipement", "", "Besançon", "25000",
         "12 rue de l'Église", "+33 3 81000000", "20200101", "DUPONT", "0001", "TRAD", "", 35,
         "-15000.75"},
        {"800", "0000000004", "GB", "  Leading Blanks Trading", "  indented", "London", "EC1A 1BB",
         "  2 Baker Street", "", "20211231", "SMITH", "0002", "TRAD", "X", 3, "0"},
        {"800", "0000000005", "JP", "東京商事株式会社", "営業部", "東京", "100-0005",
         "千代田区丸の内1-1", "+81 3 12345678", "20190401", "TANAKA", "0001", "ELEC", "", 2500,
         "1234567890123.45"},
        {"800", "0000000006", "PL", "Łódź Logistics Sp. z o.o.", "", "Łódź", "90-001",
         "ul. Piotrkowska 1", "", Value::null(), "", "0001", "LOGI", "", Value::null(),
         Value::null()},
        {"800", "0000000007", "US", "Quote \"Double\" Inc.", "50% off; DROP TABLE KNA1 --",
         "New York", "10001", "5th Avenue", "+1 212 5550100", "20230615", "JONES", "0002", "RETL",
         "", 17, "-0.01"}};
    // Customer 6 has null for its creation date, employees and sales, where other rows have an
    // empty text or a zero, so both kinds of missing value can be read back. Customer 4 has
    // leading blanks that must survive, and customer 7 has quotes and a comment sign that would
    // break a carelessly built SQL statement.
    for (const auto &row : special)
        w.addRow("KNA1", row);
    // The two document builders make their own generators with other arguments instead of sharing
    // this one.
    Random random(1);
    // Starts at 8 because the special rows hold the keys 1 to 7. addDocumentLines draws customer
    // numbers from 8 to 3000, so lowering the upper end would leave lines that point to no
    // customer.
    for (int i = 8; i <= 3000; ++i) {
        // One index for both lists keeps the city and its country together.
        const std::size_t city = random.next() % kCities.size();
        // Sales in hundredths, negative for some customers. The text is put together from
        // integers: -12345 gives -123 and, through abs, 45, hence "-123.45" without a second minus
        // sign.
        const int sales = random.between(-50000, 5000000);
        const std::string name = random.pick(kNames) + " " + random.pick(kForms);
        // Remainders of the number spread the rarer values: every seventh customer has a "c/o"
        // line, every tenth has account group 0002, and every 97th carries the deletion flag,
        // which makes 30 of them up to number 2910. Postal codes are padded to five digits, so
        // 1000 becomes "01000".
        w.addRow("KNA1",
                 {"800", zeroPadded(i, 10), kCountries[city], name,
                  i % 7 == 0 ? Value("c/o " + random.pick(kNames)) : Value(""), kCities[city],
                  zeroPadded(random.between(1000, 99999), 5),
                  random.pick(kNames) + "weg " + std::to_string(random.between(1, 200)),
                  "+" + std::to_string(random.between(1, 99)) + " " +
                      std::to_string(random.between(100000, 9999999)),
                  date(random.between(1995, 2024), random.between(1, 12), random.between(1, 28)),
                  random.pick(kNames).substr(0, 12), i % 10 == 0 ? "0002" : "0001",
                  random.pick(std::vector<std::string>{"RETL", "MECH", "TRAD", "ELEC", "CHEM"}),
                  i % 97 == 0 ? "X" : "", random.between(1, 5000),
                  std::to_string(sales / 100) + "." + zeroPadded(std::abs(sales % 100), 2)});
    }
}

// Adds 300 headers for fiscal year 2024. Only the first 150 get lines from addDocumentLines, so
// the later ones are headers without items.
void addDocumentHeaders(SystemWriter &w)
{
    w.addTable("BKPF",
               {{"MANDT", 'C', 3, 0, "Client", true},
                {"BUKRS", 'C', 4, 0, "Company Code", true},
                {"BELNR", 'C', 10, 0, "Accounting Document Number", true},
                {"GJAHR", 'N', 4, 0, "Fiscal Year", true},
                {"BLART", 'C', 2, 0, "Document Type"},
                {"BLDAT", 'D', 8, 0, "Document Date in Document"},
                {"BUDAT", 'D', 8, 0, "Posting Date in the Document"},
                {"CPUDT", 'D', 8, 0, "Day On Which Accounting Document Was Entered"},
                {"CPUTM", 'T', 6, 0, "Time of Entry"},
                {"USNAM", 'C', 12, 0, "User name"},
                {"TCODE", 'C', 20, 0, "Transaction Code"},
                {"WAERS", 'C', 5, 0, "Currency Key"},
                {"KURSF", 'P', 9, 5, "Exchange rate"},
                {"XBLNR", 'C', 16, 0, "Reference Document Number"},
                {"BKTXT", 'C', 25, 0, "Document Header Text"},
                {"ZZGUID", 'X', 32, 0, "Document GUID"}},
               "TRANSP", "Accounting Document Header");
    Random random(2);
    for (int i = 1; i <= 300; ++i) {
        // One date serves as document, posting and entry date, so the three always agree. Days are
        // drawn from 1 to 28, which exist in every month.
        const std::string day = date(2024, random.between(1, 12), random.between(1, 28));
        // Four groups of eight hex digits and the terminating zero: 4 * 8 + 1 = 33.
        char guid[33];
        std::snprintf(guid, sizeof guid, "%08x%08x%08x%08x", random.next(), random.next(),
                      random.next(), random.next());
        // Values that belong together hang on the same remainder: document type and transaction
        // code on 4, currency and exchange rate on 5. Document 180 is divisible by 3, 4, 5 and 9,
        // so it has number 0100000180, company code 2000, type DR, code VF01, USD at 0.91234 and
        // the header text with quotes.
        w.addRow("BKPF",
                 {"800", i % 3 ? "1000" : "2000", zeroPadded(100000000 + i, 10), 2024,
                  i % 4 ? "SA" : "DR", day, day, day,
                  zeroPadded(random.between(0, 23), 2) + zeroPadded(random.between(0, 59), 2) +
                      zeroPadded(random.between(0, 59), 2),
                  random.pick(kNames), i % 4 ? "FB01" : "VF01", i % 5 ? "EUR" : "USD",
                  i % 5 ? "1.00000" : "0.91234", "REF-" + std::to_string(i),
                  i % 9 ? "Monthly posting" : "Storno 'test'", guid});
    }
}

// A document line wider than 2048 characters: a 512-character reader needs five
// connections for all of it.
void addDocumentLines(SystemWriter &w)
{
    // The 28 fixed fields; the rows below list their values in this order. The first five form the
    // key, and the first four of those are the key of BKPF, which is what ties a line to its
    // header.
    std::vector<FieldSpec> fields = {
        {"MANDT", 'C', 3, 0, "Client", true},
        {"BUKRS", 'C', 4, 0, "Company Code", true},
        {"BELNR", 'C', 10, 0, "Accounting Document Number", true},
        {"GJAHR", 'N', 4, 0, "Fiscal Year", true},
        {"BUZEI", 'N', 3, 0, "Number of Line Item", true},
        {"BSCHL", 'C', 2, 0, "Posting Key"},
        {"KOART", 'C', 1, 0, "Account Type"},
        {"SHKZG", 'C', 1, 0, "Debit/Credit Indicator"},
        {"DMBTR", 'P', 13, 2, "Amount in Local Currency"},
        {"WRBTR", 'P', 13, 2, "Amount in Document Currency"},
        {"MWSTS", 'P', 13, 2, "Tax Amount in Local Currency"},
        {"MENGE", 'P', 13, 3, "Quantity"},
        {"MEINS", 'C', 3, 0, "Base Unit of Measure"},
        {"AUGDT", 'D', 8, 0, "Clearing Date"},
        {"AUGBL", 'C', 10, 0, "Document Number of the Clearing Document"},
        {"ZUONR", 'C', 18, 0, "Assignment Number"},
        {"SGTXT", 'C', 50, 0, "Item Text"},
        {"KOSTL", 'C', 10, 0, "Cost Center"},
        {"AUFNR", 'C', 12, 0, "Order Number"},
        {"HKONT", 'C', 10, 0, "General Ledger Account"},
        {"KUNNR", 'C', 10, 0, "Customer Number"},
        {"LIFNR", 'C', 10, 0, "Account Number of Vendor"},
        {"MATNR", 'C', 18, 0, "Material Number"},
        {"ZFBDT", 'D', 8, 0, "Baseline Date for Due Date Calculation"},
        {"ZTERM", 'C', 4, 0, "Terms of Payment Key"},
        {"XREF1", 'C', 12, 0, "Business Partner Reference Key"},
        {"XREF2", 'C', 12, 0, "Business Partner Reference Key"},
        {"XREF3", 'C', 20, 0, "Reference key for line item"}};
    // These 36 texts give 1800 characters. The fixed fields other than the four packed ones add
    // 243, which makes 2043, and the packed numbers carry the line over 2048. Fewer or shorter
    // texts would lose the width that the table is there for.
    for (int i = 1; i <= 36; ++i)
        fields.push_back(
            {"ZZTEXT" + zeroPadded(i, 2), 'C', 50, 0, "Customer text " + std::to_string(i)});
    w.addTable("BSEG", fields, "TRANSP", "Accounting Document Segment");
    Random random(3);
    // Three lines for each of documents 1 to 150, 450 rows in all. Number and company code follow
    // the same formulas as in addDocumentHeaders, so document 3 is 0100000003 in company code 2000
    // in both tables.
    for (int doc = 1; doc <= 150; ++doc) {
        for (int item = 1; item <= 3; ++item) {
            // At least 100, so the amount is positive and has a whole part: 12345 becomes
            // "123.45".
            const int cents = random.between(100, 10000000);
            const std::string amount =
                std::to_string(cents / 100) + "." + zeroPadded(cents % 100, 2);
            // Item 1 is the customer's debit line, with posting key 01 and a customer number;
            // items 2 and 3 are credit lines with key 50, no customer and a minus sign in DMBTR,
            // while WRBTR stays unsigned. Every fourth document is cleared: document 4 has
            // clearing number 0140000004 and a date, where the others have an empty number and a
            // null date.
            std::vector<Value> row = {"800",
                                      doc % 3 ? "1000" : "2000",
                                      zeroPadded(100000000 + doc, 10),
                                      2024,
                                      item,
                                      item == 1 ? "01" : "50",
                                      item == 1 ? "D" : "S",
                                      item == 1 ? "S" : "H",
                                      item == 1 ? amount : "-" + amount,
                                      amount,
                                      zeroPadded(cents / 119, 1) + ".00",
                                      std::to_string(random.between(1, 999)) + ".500",
                                      "EA",
                                      doc % 4 ? Value::null() : Value("20241015"),
                                      doc % 4 ? "" : zeroPadded(140000000 + doc, 10),
                                      "ASSIGN-" + std::to_string(doc),
                                      "Line " + std::to_string(item) + " of document " +
                                          std::to_string(doc),
                                      "CC" + zeroPadded(random.between(1, 99), 4),
                                      "",
                                      zeroPadded(random.between(100000, 899999), 10),
                                      item == 1 ? zeroPadded(random.between(8, 3000), 10) : "",
                                      "",
                                      "MAT-" + zeroPadded(random.between(1, 500), 6),
                                      "20240101",
                                      "0001",
                                      "",
                                      "",
                                      ""};
            // Appended after the 28 fixed values, in the order of the ZZTEXT fields, for 64 values
            // in all. Every sixth text, six per row, has an umlaut and quotes, so that a long line
            // split into parts also meets characters of more than one byte.
            for (int t = 1; t <= 36; ++t)
                row.push_back(t % 6 == 0 ? std::string("Text ") + std::to_string(t) +
                                               " with ümlauts & 'quotes'"
                                         : std::string("Text ") + std::to_string(t));
            w.addRow("BSEG", row);
        }
    }
}

} // namespace

// Builds the whole file through one SystemWriter. The add functions only declare and fill their
// own tables, and none of them commits.
void writeDemoSystem(const std::string &path)
{
    SystemWriter w(path);
    addStandardLogon(w);
    addStandardReaders(w);
    addCountries(w);
    addCustomers(w);
    addDocumentHeaders(w);
    addDocumentLines(w);
    // Declared as INTTAB, without key fields, and given no rows here: it describes the structure
    // of a return message rather than stored data.
    w.addTable("BAPIRET2",
               {{"TYPE", 'C', 1, 0, "Message type"},
                {"ID", 'C', 20, 0, "Message Class"},
                {"NUMBER", 'N', 3, 0, "Message Number"},
                {"MESSAGE", 'C', 220, 0, "Message Text"}},
               "INTTAB", "Return Parameter");
    // Comes after the last table, so that the commit covers everything added above.
    w.commit();
}

} // namespace sapsim
