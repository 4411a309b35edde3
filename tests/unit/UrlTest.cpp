#include "framework/data/Url.h"

#include "tests/support/PrintString.h"

#include <gtest/gtest.h>

using namespace KVX;

TEST(Url, ParsesDisplayStringIntoDecodedParts)
{
    Url url;
    ASSERT_TRUE(url.setFromDisplayString("https://api.example.com:8443/v1/J%C3%B6rg%20M/"
                                         "tracks?id=42&name=J%c3%b6rg%20M&flag&&a%3Db=x%2By#top"));
    EXPECT_EQ(url.protocol(), "https");
    EXPECT_EQ(url.host(), "api.example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/v1/Jörg M/tracks");
    EXPECT_EQ(url.parameters(),
              (std::vector<Url::Parameter>{{"id", "42"}, {"name", "Jörg M"}, {"flag", ""}, {"a=b", "x+y"}}));

    ASSERT_TRUE(url.setFromDisplayString("http://example.com?q=1"));
    EXPECT_EQ(url.host(), "example.com");
    EXPECT_EQ(url.port(), 0);
    EXPECT_TRUE(url.path().isEmpty());
    ASSERT_NE(url.findParameter("q"), nullptr);
    EXPECT_EQ(*url.findParameter("q"), "1");
    EXPECT_EQ(url.toDisplayString(), "http://example.com?q=1");

    EXPECT_EQ(Url::decode("%41%zz%4"), "A%zz%4"); // malformed escapes stay
}

TEST(Url, EncodesQueryValuesFromUtf8ByRfc3986)
{
    EXPECT_EQ(Url::encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(Url::encode("a b"), "a%20b");
    EXPECT_EQ(Url::encode("&=+/?#:"), "%26%3D%2B%2F%3F%23%3A");
    EXPECT_EQ(Url::encode("Grüße"), "Gr%C3%BC%C3%9Fe");
    EXPECT_EQ(Url::encode("%\x7F"), "%25%7F");
    EXPECT_EQ(Url::encode("a/b c", "/"), "a/b%20c");

    Url url;
    url.setProtocol("https");
    url.setHost("example.com");
    url.setPath("/search");
    url.addParameter("q", "rock & roll");
    url.addParameter("größe", "1+1=2");
    url.addParameter("next", "/a?b#c:d");
    const char* text = "https://example.com/search?q=rock%20%26%20roll&gr%C3%B6%C3%9Fe=1%2B1%3D2"
                       "&next=%2Fa%3Fb%23c%3Ad";
    EXPECT_EQ(url.toDisplayString(), text);
    Url back;
    ASSERT_TRUE(back.setFromDisplayString(text));
    EXPECT_EQ(back, url);
}

TEST(Url, KeepsParametersInInsertionOrder)
{
    Url url;
    url.addParameter("b", "1");
    url.addParameter("a", "2");
    url.addParameter("b", "3");
    EXPECT_EQ(url.queryString(), "b=1&a=2&b=3");
    url.setParameter("b", "x");
    url.setParameter("c", "4");
    EXPECT_EQ(url.queryString(), "b=x&a=2&b=3&c=4");
    EXPECT_EQ(*url.findParameter("b"), "x");
}

TEST(Url, AppendPathInsertsExactlyOneSlashWhereNeeded)
{
    Url url;
    url.appendPath("api");
    EXPECT_EQ(url.path(), "api"); // empty path: nothing inserted
    url.appendPath("v1");
    EXPECT_EQ(url.path(), "api/v1");
    url.setPath("/api/");
    url.appendPath("v1");
    EXPECT_EQ(url.path(), "/api/v1"); // path already ends in "/"
    url.appendPath("/users");
    EXPECT_EQ(url.path(), "/api/v1/users"); // segment starts with "/"
    url.appendPath("0/activity").appendPath("recent");
    EXPECT_EQ(url.path(), "/api/v1/users/0/activity/recent");
}

TEST(Url, ParseRejectsMissingSchemeOrBadPortAndKeepsTheUrl)
{
    Url url;
    ASSERT_TRUE(url.setFromDisplayString("https://example.com:8080/keep?me=1"));
    const Url before = url;
    for (const char* bad :
         {"example.com/path", "://example.com", "http:/example.com", "ht tp://example.com",
          "http://example.com:0/", "http://example.com:70000", "http://example.com:8o/x",
          "http://example.com:-1", "http://example.com:+80", "http://[::1", "http://[::1]x/",
          "http://host:80:90/", "http://user:secret@example.com/"})
    {
        EXPECT_FALSE(url.setFromDisplayString(bad)) << bad;
        EXPECT_EQ(url, before) << bad;
    }
    EXPECT_TRUE(url.setFromDisplayString("http://example.com:65535"));
    EXPECT_EQ(url.port(), 65535);

    // A path built on a bare host still reads as a path of that host.
    Url bare;
    ASSERT_TRUE(bare.setFromDisplayString("http://127.0.0.1:8080"));
    bare.appendPath("api").appendPath("titles");
    EXPECT_EQ(bare.toDisplayString(), "http://127.0.0.1:8080/api/titles");
}

TEST(Url, ParsesBracketedIpv6HostWithPort)
{
    Url url;
    ASSERT_TRUE(url.setFromDisplayString("http://[::1]:8080/status?x=1"));
    EXPECT_EQ(url.host(), "[::1]");
    EXPECT_EQ(url.port(), 8080);
    EXPECT_EQ(url.toDisplayString(), "http://[::1]:8080/status?x=1");
    ASSERT_TRUE(url.setFromDisplayString("http://[fe80::1:2]/"));
    EXPECT_EQ(url.host(), "[fe80::1:2]");
    EXPECT_EQ(url.port(), 0);
}

TEST(Url, SplitsFileNameAtTheLastDot)
{
    Url url = Url::fromNativePath("/takes.d/take.1.wav");
    EXPECT_EQ(url.fileName(), "take.1.wav");
    EXPECT_EQ(url.fileNameWithoutExtension(), "take.1");
    EXPECT_EQ(url.extension(), "wav");
    url.setPath("/takes.d/readme");
    EXPECT_EQ(url.fileName(), "readme");
    EXPECT_EQ(url.fileNameWithoutExtension(), "readme");
    EXPECT_TRUE(url.extension().isEmpty());
}

TEST(Url, NativePathRoundTripsThroughDisplayString)
{
    const String path("/home/me/My Songs/Grüße #1?%20.wav");
    Url url = Url::fromNativePath(path);
    EXPECT_EQ(url.protocol(), "file");
    EXPECT_EQ(url.toDisplayString(), "file:///home/me/My%20Songs/Gr%C3%BC%C3%9Fe%20%231%3F%2520.wav");
    Url back;
    ASSERT_TRUE(back.setFromDisplayString(url.toDisplayString().toUtf8()));
    EXPECT_EQ(back.nativePath(), path);
    EXPECT_EQ(back, url);
}

TEST(Url, ATextParsedFormatsBackToExactlyThatTextUntilAPartChanges)
{
    // Addresses as a service hands them over: a presigned upload address whose signature covers
    // its exact bytes, links with fragments, bare and repeated query names, IPv6 hosts.
    for (const char* text :
         {"https://upload.example.test/bucket/key%2Fpart?X-Sig=a+b%3D%3D&X-Expires=300",
          "https://example.test/a+b/c?q=1+2&flag&flag&empty=",
          "https://example.test/page#section-2",
          "http://[::1]:8080/x?y=%2f%2F",
          "https://example.test:443/?a=%3D&a=%26",
          "mailto:someone@example.org?subject=Hello%20there",
          "https://example.test/caf%C3%A9/%7Euser"})
    {
        Url url;
        ASSERT_TRUE(url.setFromDisplayString(text)) << text;
        EXPECT_EQ(url.toDisplayString(), text);
        EXPECT_EQ(Url(url).toDisplayString(), text) << "a copy keeps the text";
    }

    // The parts are still read for what they are.
    Url upload = Url::fromDisplayString("https://upload.example.test/bucket/key%2Fpart?X-Sig=a+b%3D%3D&flag#top");
    EXPECT_EQ(upload.host(), "upload.example.test");
    EXPECT_EQ(upload.path(), "/bucket/key/part");
    ASSERT_NE(upload.findParameter("X-Sig"), nullptr);
    EXPECT_EQ(*upload.findParameter("X-Sig"), "a+b==");
    ASSERT_NE(upload.findParameter("flag"), nullptr);
    EXPECT_EQ(*upload.findParameter("flag"), "");
    EXPECT_EQ(upload.fragment(), "top");
    Url mail = Url::fromDisplayString("mailto:someone@example.org");
    EXPECT_EQ(mail.protocol(), "mailto");
    EXPECT_EQ(mail.path(), "someone@example.org");
    Url ipv6 = Url::fromDisplayString("http://[::1]:8080/x");
    EXPECT_EQ(ipv6.host(), "[::1]");
    EXPECT_EQ(ipv6.port(), 8080);

    // Any change formats the URL from its parts again, fragment included.
    Url changed = Url::fromDisplayString("https://example.test/page?a=1#part");
    changed.addParameter("b", "x y");
    EXPECT_EQ(changed.toDisplayString(), "https://example.test/page?a=1&b=x%20y#part");
    Url moved = Url::fromDisplayString("https://example.test/api/?flag");
    moved.appendPath("titles");
    EXPECT_EQ(moved.toDisplayString(), "https://example.test/api/titles?flag=");
    Url ported = Url::fromDisplayString("http://[::1]/x");
    ported.setPort(9000);
    EXPECT_EQ(ported.toDisplayString(), "http://[::1]:9000/x");
    Url mailChanged = Url::fromDisplayString("mailto:someone@example.org");
    mailChanged.setParameter("subject", "Hi");
    EXPECT_EQ(mailChanged.toDisplayString(), "mailto:someone@example.org?subject=Hi");
}
