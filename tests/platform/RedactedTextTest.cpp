#include "platform/RedactedText.h"

#include <gtest/gtest.h>

namespace {

using platform::RedactedText;

struct Case {
    const char* given;
    const char* shown;
};

TEST(RedactedText, MasksThePasswordsAndSecretQueryItemsOfAUrl) {
    const Case cases[] = {
        {"http://user:secret@feeds.example.com/a.xml", "http://user:***@feeds.example.com/a.xml"},
        {"http://u:p%40ss%3Aw@host:8080/", "http://u:***@host:8080/"},
        {"http://cg:2001/authorization?password=a%26b%20%23c", "http://cg:2001/authorization?password=***"},
        {"http://cg:2001/unlock?x=1&PASSWORD=s&token=t", "http://cg:2001/unlock?x=1&PASSWORD=***&token=***"},
        {"https://f/a?access_token=1&api_key=2&apikey=3&key=4&sig=5&signature=6&auth=7&secret=8&id=9",
         "https://f/"
         "a?access_token=***&api_key=***&apikey=***&key=***&sig=***&signature=***&auth=***&secret=***"
         "&id=9"},
        {"https://f/a?monkey=1&keys=2&author=3", "https://f/a?monkey=1&keys=2&author=3"},
        {"http://user@host/a?passwords=1", "http://user@host/a?passwords=1"},
        {"ws://[::1]:2001/update", "ws://[::1]:2001/update"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactedText::fromUrl(QUrl(QString::fromUtf8(c.given))), QString::fromUtf8(c.shown))
            << c.given;
}

TEST(RedactedText, MasksThePasswordsOfAddressesInText) {
    const Case cases[] = {
        {"The feed address “http://u:secret@bad host/x” is not a valid http or https URL.",
         "The feed address “http://u:***@bad host/x” is not a valid http or https URL."},
        {"two: http://a:1@h/ and https://b:p@ss@h2:80/x?y",
         "two: http://a:***@h/ and https://b:***@h2:80/x?y"},
        {"GET http://cg:2001/unlock?password=s3cret&x=1 failed",
         "GET http://cg:2001/unlock?password=***&x=1 failed"},
        {"http://host:8080/a?b#c@d", "http://host:8080/a?b#c@d"},
        {"HTTP status 404 for https://f/x.json?API_KEY=abc&Sig=d%3D&page=2",
         "HTTP status 404 for https://f/x.json?API_KEY=***&Sig=***&page=2"},
        {"https://f/x?monkey=1&token_type=bearer", "https://f/x?monkey=1&token_type=bearer"},
        {"user:pass@host is no address", "user:pass@host is no address"},
        {"Successfully updated the CG Text Item: Lions", "Successfully updated the CG Text Item: Lions"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactedText::fromText(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown)) << c.given;
}

} // namespace
