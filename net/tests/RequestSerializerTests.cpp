// The form serializer: default headers, query strings in the URL or the body, escaping and
// nesting, observed request properties, authorization, and the JSON and property-list bodies.
#include "net/DeviceFacts.h"
#include "net/NKURLRequestSerialization.h"
#include "net/tests/NetTestSupport.h"
#include "platform/persistence/NSPropertyListSerialization.h"
#include "platform/persistence/PreferredLanguages.h"
#include "platform/uikit/UIScreen.h"

using namespace net::test;

namespace {

class RequestSerializer : public NetTest {
protected:
    void TearDown() override
    {
        net::resetDeviceFacts();
        uikit::resetDeviceProfile();
        NetTest::TearDown();
    }
    std::shared_ptr<NKHTTPRequestSerializer> serializer = NKHTTPRequestSerializer::serializer();
};

TEST_F(RequestSerializer, AcceptLanguageWeighsUpToSixLanguages)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = { { { "zh-Hans", "en" }, "zh-Hans;q=1, en;q=0.9" },
        { { "a", "b", "c", "d", "e", "f", "g", "h" }, "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5" }, { {}, "" } };
    for (const auto& [languages, header] : cases) {
        net::DeviceFacts facts;
        facts.preferredLanguages = languages;
        net::setDeviceFacts(facts);
        EXPECT_EQ(NKHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"), header);
    }
    // Unless a test sets its own, the facts are the platform's device and screen as they are now.
    net::resetDeviceFacts();
    UIDevice::currentDevice()->setSystemVersion("7.0");
    UIDevice::currentDevice()->setModel("iPod touch");
    UIScreen::mainScreen()->configure({ 320, 480 }, 3);
    auto fresh = NKHTTPRequestSerializer::serializer();
    auto agent = fresh->valueForHTTPHeaderField("User-Agent");
    ASSERT_TRUE(agent);
    EXPECT_NE(agent->find(" (iPod touch; iOS 7.0; Scale/3.00)"), std::string::npos) << *agent;
    EXPECT_EQ(fresh->valueForHTTPHeaderField("Accept-Language"), persistence::preferredLanguages().front() + ";q=1");
}

TEST_F(RequestSerializer, QueryStringsAreSortedNestedAndEscaped)
{
    EXPECT_EQ(net::queryStringFromParameters(Value::dictionary({ { "b", 2 }, { "a", 1 } })), "a=1&b=2");
    EXPECT_EQ(net::queryStringFromParameters(Value::dictionary({ { "ids", Value::array({ 3, 4 }) } })),
        "ids%5B%5D=3&ids%5B%5D=4");
    EXPECT_EQ(net::queryStringFromParameters(Value::dictionary({ { "u", Value::dictionary({ { "n", "x" } }) } })),
        "u%5Bn%5D=x");
    EXPECT_EQ(net::queryStringFromParameters(
                  Value::dictionary({ { "a", Value::array({ Value::dictionary({ { "b", 1 } }) }) } })),
        "a%5B%5D%5Bb%5D=1");
    EXPECT_EQ(net::queryStringFromParameters(Value::dictionary({ { "n", Value::null() }, { "t", true } })), "n&t=1");
    // Plain case-sensitive order: capitals before lower case, "10" before "9".
    EXPECT_EQ(net::queryStringFromParameters(Value::dictionary({ { "a", 1 }, { "B", 2 }, { "9", 3 }, { "10", 4 } })),
        "10=4&9=3&B=2&a=1");
    EXPECT_EQ(net::escapeQueryComponent("a b+c&d=e/f?g~h:#[]@!$'()*,;中"),
        "a%20b%2Bc%26d%3De/f?g~h%3A%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%E4%B8%AD");
}

TEST_F(RequestSerializer, UriMethodsPutParametersInTheQueryBeforeAnyFragment)
{
    Value k = Value::dictionary({ { "k", "a b" } });
    auto plain = serializer->requestWithMethod("GET", "http://h/p", k);
    EXPECT_EQ(plain->URL()->absoluteString(), "http://h/p?k=a%20b");
    auto withQuery = serializer->requestWithMethod("get", "http://h/p?x=1", k);
    EXPECT_EQ(withQuery->URL()->absoluteString(), "http://h/p?x=1&k=a%20b");
    auto withFragment = serializer->requestWithMethod("DELETE", "http://h/p#top", k);
    EXPECT_EQ(withFragment->URL()->absoluteString(), "http://h/p?k=a%20b#top");
    auto empty = serializer->requestWithMethod("HEAD", "http://h/p", Value::dictionary());
    EXPECT_EQ(empty->URL()->absoluteString(), "http://h/p?");
    EXPECT_FALSE(plain->HTTPBody());
}

// The form body with its parameters, as the server receives it, is in the managers' verb cases.
TEST_F(RequestSerializer, OtherMethodsPutAFormBodyWithoutOverridingTheCallersHeaders)
{
    auto bare = serializer->requestWithMethod("POST", "http://h/p", Value());
    EXPECT_EQ(text(*bare->HTTPBody()), "");
    auto typed = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://h/p"));
    typed->setHTTPMethod("POST");
    typed->setValueForHTTPHeaderField(std::string("text/plain"), "content-type");
    typed->setValueForHTTPHeaderField(std::string("mine"), "user-agent");
    auto kept = serializer->requestBySerializingRequest(typed, Value::dictionary({ { "a", 1 } }), nullptr);
    EXPECT_EQ(kept->valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_EQ(kept->valueForHTTPHeaderField("User-Agent"), "mine");
}

TEST_F(RequestSerializer, RequestPropertiesApplyOnlyOnceSetAndAreCopied)
{
    serializer->setTimeoutInterval(7);
    serializer->setHTTPShouldHandleCookies(false);
    auto changed = serializer->requestWithMethod("GET", "http://h/", Value());
    EXPECT_EQ(changed->timeoutInterval(), 7);
    EXPECT_FALSE(changed->HTTPShouldHandleCookies());
    EXPECT_TRUE(changed->allowsCellularAccess()); // never set: the request's own default
    auto copy = serializer->copy();
    EXPECT_EQ(copy->requestWithMethod("GET", "http://h/", Value())->timeoutInterval(), 7);
}

TEST_F(RequestSerializer, AuthorizationHeaders)
{
    serializer->setAuthorizationHeaderFieldWithUsername("Aladdin", "open sesame");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    serializer->setAuthorizationHeaderFieldWithToken("t0k");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("Authorization"), "Token token=\"t0k\"");
    serializer->clearAuthorizationHeader();
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("Authorization"));
}

TEST_F(RequestSerializer, HeaderNamesReadBackUnderAnySpelling)
{
    serializer->setValueForHTTPHeaderField(std::string("mine"), "user-agent");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("user-agent"), "mine");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("USER-AGENT"), "mine");
    EXPECT_EQ(serializer->HTTPRequestHeaders().count(), 2u) << "one User-Agent beside Accept-Language";
    serializer->setValueForHTTPHeaderField(std::nullopt, "User-agent");
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("user-agent"));
}

// A block's error failing the request is in the managers' unbuildable-request cases.
TEST_F(RequestSerializer, QueryBlocksReplaceTheStyle)
{
    serializer->setQueryStringSerializationWithBlock([](const auto&, const Value&, NSErrorRef*) { return std::string("custom"); });
    EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/", Value::dictionary({ { "a", 1 } }))->URL()->absoluteString(),
        "http://h/?custom");
    serializer->setQueryStringSerializationWithStyle(static_cast<NKHTTPRequestQueryStringSerializationStyle>(3));
    EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/", Value::dictionary({ { "a", 1 } }))->URL()->absoluteString(),
        "http://h/");
}

TEST_F(RequestSerializer, JsonAndPropertyListBodies)
{
    // Bodies with parameters, and queries, as the server receives them are in the managers' verb cases.
    auto json = NKJSONRequestSerializer::serializer();
    auto bare = json->requestWithMethod("POST", "http://h/", Value());
    EXPECT_FALSE(bare->HTTPBody());
    EXPECT_FALSE(bare->valueForHTTPHeaderField("Content-Type"));
    NSErrorRef error;
    auto invalid = json->requestWithMethod("POST", "http://h/", Value::dictionary({ { "d", Value::date(0) } }), &error);
    EXPECT_TRUE(error);
    auto plist = NKPropertyListRequestSerializer::serializer()->requestWithMethod("PUT", "http://h/", Value::dictionary({ { "a", 1 } }));
    NSPropertyListFormat format {};
    NSPropertyListSerialization::propertyListWithData(*plist->HTTPBody(), 0, &format);
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
}

// A fresh request takes its own copy of the default headers; a method is matched in upper case.
TEST_F(RequestSerializer, FreshRequestsCopyTheDefaultHeadersAndMethodsMatchInUpperCase)
{
    serializer->setValueForHTTPHeaderField(std::string("v"), "x-Custom");
    auto first = serializer->requestWithMethod("GET", "http://h/", Value());
    serializer->setValueForHTTPHeaderField(std::string("w"), "X-Custom");
    EXPECT_EQ(first->valueForHTTPHeaderField("X-CUSTOM"), "v");
    EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/", Value())->allHTTPHeaderFields(), serializer->HTTPRequestHeaders());
    serializer->setHTTPMethodsEncodingParametersInURI({ "get", "PUT" });
    for (const char* method : { "GET", "get", "PUT", "pUt" }) {
        auto request = serializer->requestWithMethod(method, "http://h/p", Value::dictionary({ { "k", 1 } }));
        bool inURI = std::string(method) != "GET" && std::string(method) != "get";
        EXPECT_EQ(request->URL()->absoluteString(), inURI ? "http://h/p?k=1" : "http://h/p") << method;
    }
}

} // namespace
