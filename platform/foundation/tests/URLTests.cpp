// URLs: which strings are URLs, their parts, relative resolution (the examples of RFC 3986
// section 5.4), file URLs and appending.
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string resolve(const char* base, const char* reference)
{
    auto u = NSURL::URLWithString(reference, *NSURL::URLWithString(base));
    return u ? u->absoluteString() : "(invalid)";
}

} // namespace

TEST(URL, InvalidStringsGiveNothing)
{
    for (const char* bad : { "", "http://a b/", "http://host/a b", "http://host/粉丝", "http://host/%zz", "http://host/%4",
             "http://host/%", "http://host/a\"b", "http://host/<x>", "http://host/a|b", "http://host/a\\b",
             "http://host/a{b}", "http://host/a^b", "http://host/`", "http://host/#a#b", "http://[::1/",
             "http://[zz::1]/", "http://host:80x/", "http://host:99999/", "http://a@b@c/", "http://host/[x]",
             "http://host/?q=[1]", "a\nb" })
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
}

// Each byte alone in a host, a path, a query and a fragment: letters, digits, "-._~" and
// "!$&'()*+,;=" are allowed everywhere, and no control or non-ASCII byte anywhere.
TEST(URL, EveryByteIsCheckedInEveryPart)
{
    const std::string plain = "abcxyzABCXYZ0189-._~!$&'()*+,;=";
    for (int byte = 1; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        if (std::string(":@/?#[]%").find(c) != std::string::npos)
            continue; // delimiters, each with its own cases
        bool allowed = std::isalnum(static_cast<unsigned char>(byte)) && byte < 0x80;
        allowed = allowed || plain.find(c) != std::string::npos;
        for (const char* form : { "http://a_b/", "http://h/a_b", "http://h/?a_b", "http://h/#a_b" }) {
            std::string text = form;
            text[text.find('_')] = c;
            EXPECT_EQ(NSURL::URLWithString(text).has_value(), allowed) << "byte " << byte << " in " << form;
        }
    }
}

TEST(URL, ValidStringsAndTheirParts)
{
    auto u = NSURL::URLWithString("HTTP://us%20er:p%40ss@Example.com:8091/a/b%20c/file.tar.gz?x=1&y=%E7%B2%89#frag?/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "HTTP");
    EXPECT_EQ(u->user(), "us er");
    EXPECT_EQ(u->password(), "p@ss");
    EXPECT_EQ(u->host(), "Example.com");
    EXPECT_EQ(u->port(), 8091);
    EXPECT_EQ(u->path(), "/a/b c/file.tar.gz");
    EXPECT_EQ(u->percentEncodedPath(), "/a/b%20c/file.tar.gz");
    EXPECT_EQ(u->query(), "x=1&y=%E7%B2%89");
    EXPECT_EQ(u->fragment(), "frag?/");
    EXPECT_EQ(u->lastPathComponent(), "file.tar.gz");
    EXPECT_EQ(u->pathExtension(), "gz");
    EXPECT_EQ(u->pathComponents(), (std::vector<std::string> { "/", "a", "b c", "file.tar.gz" }));
    EXPECT_FALSE(u->isFileURL());

    for (auto [text, path] : { std::pair { "http://127.0.0.1:8080", "" }, std::pair { "http://h/dir/", "/dir" },
             std::pair { "http://h/", "/" }, std::pair { "http://h/a%2Fb", "/a/b" },
             std::pair { "http://h/%FF", "" } }) // the last is not UTF-8 once decoded
        EXPECT_EQ(NSURL::URLWithString(text)->path(), path) << text;
    EXPECT_EQ(NSURL::URLWithString("http://127.0.0.1:8080")->query(), std::nullopt);
    EXPECT_EQ(NSURL::URLWithString("http://h/?")->query(), "");
    EXPECT_EQ(NSURL::URLWithString("http://[::1]:443/")->host(), "::1");
    EXPECT_EQ(NSURL::URLWithString("http://h:/")->port(), std::nullopt);
    auto wallet = NSURL::URLWithString("wx5f2b://walletpay?%7B%22memo%22%3A1%7D");
    EXPECT_EQ(wallet->host(), "walletpay");
    EXPECT_EQ(NSString::stringByRemovingPercentEncoding(*wallet->query()), "{\"memo\":1}");
    EXPECT_TRUE(NSURL::URLWithString("home//web.do"));
    EXPECT_TRUE(NSURL::URLWithString("mailto:someone@example.com"));
    EXPECT_TRUE(NSURL::URLWithString("127.0.0.1:8080/x")); // no scheme: a path
}

TEST(URL, RelativeResolutionOfTheStandardExamples)
{
    const char* base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        { "g:h", "g:h" }, { "g", "http://a/b/c/g" }, { "./g", "http://a/b/c/g" }, { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" }, { "//g", "http://g" }, { "?y", "http://a/b/c/d;p?y" }, { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" }, { "g#s", "http://a/b/c/g#s" }, { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" }, { "g;x", "http://a/b/c/g;x" }, { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { "", "http://a/b/c/d;p?q" }, { ".", "http://a/b/c/" }, { "./", "http://a/b/c/" }, { "..", "http://a/b/" },
        { "../", "http://a/b/" }, { "../g", "http://a/b/g" }, { "../..", "http://a/" }, { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        // Abnormal examples.
        { "../../../g", "http://a/g" }, { "../../../../g", "http://a/g" }, { "/./g", "http://a/g" },
        { "/../g", "http://a/g" }, { "g.", "http://a/b/c/g." }, { ".g", "http://a/b/c/.g" }, { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" }, { "./../g", "http://a/b/g" }, { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" }, { "g/../h", "http://a/b/c/h" }, { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" }, { "g?y/./x", "http://a/b/c/g?y/./x" }, { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" }, { "g#s/../x", "http://a/b/c/g#s/../x" }, { "http:g", "http:g" },
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(resolve(base, reference), expected) << reference;
}

TEST(URL, RelativeURLsKeepTheirBase)
{
    auto base = NSURL::URLWithString("http://127.0.0.1:8091/api/");
    auto u = NSURL::URLWithString("home/index.do?x=1", *base);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->relativeString(), "home/index.do?x=1");
    EXPECT_EQ(u->baseURL(), base);
    EXPECT_EQ(u->path(), "/api/home/index.do");
    EXPECT_EQ(u->description(), "home/index.do?x=1 -- http://127.0.0.1:8091/api/");
    EXPECT_EQ(u->absoluteURL(), NSURL::URLWithString("http://127.0.0.1:8091/api/home/index.do?x=1"));
    EXPECT_FALSE(NSURL::URLWithString("a b", *base));
    // Equal texts with different bases are different URLs.
    EXPECT_NE(u, NSURL::URLWithString("http://127.0.0.1:8091/api/home/index.do?x=1"));
    EXPECT_EQ(u, NSURL::URLWithString("home/index.do?x=1", base));
}

TEST(URL, FileURLs)
{
    auto u = NSURL::fileURLWithPath("/tmp/a b/粉.txt", false);
    EXPECT_EQ(u.absoluteString(), "file:///tmp/a%20b/%E7%B2%89.txt");
    EXPECT_TRUE(u.isFileURL());
    EXPECT_EQ(u.path(), "/tmp/a b/粉.txt");
    EXPECT_EQ(u.lastPathComponent(), "粉.txt");
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");

    auto dir = std::filesystem::temp_directory_path() / "quill-url-test";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(NSURL::fileURLWithPath(dir.string()).absoluteString().ends_with("/quill-url-test/"));
    std::filesystem::remove(dir);
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(NSURL::fileURLWithPath("rel.txt", false).path(), cwd + "/rel.txt");
    EXPECT_TRUE(NSURL::URLWithString(u.absoluteString()));
}

TEST(URL, AppendingPathComponents)
{
    auto u = *NSURL::URLWithString("http://h/a?q=1");
    EXPECT_EQ(u.URLByAppendingPathComponent("b c").absoluteString(), "http://h/a/b%20c?q=1");
    EXPECT_EQ(u.URLByAppendingPathComponent("").absoluteString(), "http://h/a/?q=1");
    EXPECT_EQ(u.URLByAppendingPathComponent("x/y", true).absoluteString(), "http://h/a/x/y/?q=1");
    EXPECT_EQ(NSURL::URLWithString("http://h")->URLByAppendingPathComponent("x").absoluteString(), "http://h/x");
    EXPECT_EQ(NSURL::URLWithString("http://h/d/")->URLByAppendingPathComponent("a?#").absoluteString(),
        "http://h/d/a%3F%23");
}

TEST(URL, AuthorityForms)
{
    auto u = NSURL::URLWithString("ftp://user@host");
    EXPECT_EQ(u->user(), "user");
    EXPECT_EQ(u->password(), "");
    EXPECT_EQ(u->path(), "");
    EXPECT_EQ(NSURL::URLWithString("http://h:65535")->port(), 65535);
    EXPECT_EQ(NSURL::URLWithString("http://[v1.x]/")->host(), "v1.x");
    EXPECT_EQ(NSURL::URLWithString("http://[::ffff:1.2.3.4]:8/")->port(), 8);
    EXPECT_FALSE(NSURL::URLWithString("http://[::1]x/"));
    EXPECT_FALSE(NSURL::URLWithString("http://[1::2::3]/"));
}

TEST(URL, IPLiteralsFollowTheGrammar)
{
    for (const char* good : { "::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8",
             "1:2:3:4:5:6:1.2.3.4", "::ffff:255.255.255.0", "1::0.0.0.0", "abcd:EF01::", "v1F.a:b!", "V7.x" })
        EXPECT_TRUE(NSURL::URLWithString(std::string("http://[") + good + "]/")) << good;
    for (const char* bad : { "12345::1", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", ":1::2", "1:::2",
             "1:", ":", "1.2.3.4", "1.2.3.4::", "::1.2.3", "::256.1.1.1", "::01.2.3.4", "::1.2.3.4.5",
             "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3.4:1", "g::1", "v.x", "vg.x", "v1.", "v1" })
        EXPECT_FALSE(NSURL::URLWithString(std::string("http://[") + bad + "]/")) << bad;
}

TEST(URL, WrittenFormReadsBackAsTheSameParts)
{
    // Dot segments that leave "//" at the front of a path without an authority are written with
    // "/." (the fuzz target reads these two back from its corpus to the same parts); a first
    // segment with ":" in a URL with neither scheme nor authority, with "./".
    for (auto [base, reference, expected] : { std::tuple { "http://a/b/c/d;p?q", "http:/..//evil.example/x", "http:/.//evil.example/x" },
             std::tuple { "http://a/b/c/d;p?q", "e:..//.:./..//.:./.", "e:/.//.:./" }, std::tuple { "b", "./c:d", "./c:d" } })
        EXPECT_EQ(resolve(base, reference), expected) << reference;
    NSURL appended = NSURL::URLWithString("e:/")->URLByAppendingPathComponent("/x");
    EXPECT_EQ(appended.host(), "");
    EXPECT_EQ(NSURL::URLWithString(appended.absoluteString())->path(), appended.path());
    EXPECT_EQ(NSURL::URLWithString("http://%E7%B2%89.cn/")->host(), "粉.cn");
    EXPECT_EQ(NSURL::URLWithString("//cdn.example/x")->host(), "cdn.example");
    EXPECT_EQ(NSURL::URLWithString("//cdn.example/x")->scheme(), "");
    EXPECT_EQ(resolve("https://a/b", "//cdn/x"), "https://cdn/x");
    EXPECT_EQ(resolve("http://a", "g"), "http://a/g");
    EXPECT_EQ(resolve("http://a/b/c", "#"), "http://a/b/c#");
}
