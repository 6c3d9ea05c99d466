// The first site's account and user routes, seen through a plain HTTPS
// client: strict form checks, tokens, and the author card the material
// centre reads without a token.

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

#include "common/config/settings_catalogue.h"
#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace {

using sitesim::Peer;

// Both come from the settings catalogue's defaults, so the requests below depend on the simulator
// accepting those defaults.
const std::string CLIENT_ID(bo::config::settings::site1_client_id.default_value);
const std::string CLIENT_SECRET(bo::config::settings::site1_client_secret.default_value);

// Gives the tests a form post and a login form; answers come back as plain text and are checked by
// searching for fragments of JSON.
class Site1Account : public aro::test::Sitesim_Fixture {
 protected:
  std::string post(const std::string& path, const std::string& form,
                   const std::string& type = "application/x-www-form-urlencoded") {
    httplib::SSLClient c("127.0.0.1", sim().https_port(Peer::site1));
    c.set_ca_cert_path(ca_file().c_str());
    auto r = c.Post(path.c_str(), form, type.c_str());
    // No answer and any status but 200 both become "(failed)". The error codes expected below must
    // therefore arrive in the body of a 200 answer.
    return r && r->status == 200 ? r->body : "(failed)";
  }
  // The name goes in as given, so a caller must percent-encode it where needed. The password is
  // passed through md5_hex() first, which is why the cases can use one containing "&" and "=".
  std::string token_form(const std::string& name, const std::string& password) {
    return "client_id=" + CLIENT_ID + "&client_secret=" + CLIENT_SECRET +
           "&grant_type=multiplatform&username=" + name +
           "&password=" + sitesim::site1::md5_hex(password);
  }
};

// Each row pairs a form and content type with a fragment the answer must hold. A second client_id
// in front of a good form, and a good form sent as text/plain, both expect 21301. The row with
// client_id=0000 also lacks the user name and password, yet must be answered with 21322.
TEST_F(Site1Account, TokenRequestsAreCheckedLikeTheRealService) {
  const struct {
    std::string form;
    std::string type;
    std::string answer_holds;
  } cases[] = {
      {token_form("alice", "alice-pw"), "application/x-www-form-urlencoded",
       R"("group":{"id":3000000001,"plid":0,"vpid":0})"},
      {token_form("alice", "nope"), "application/x-www-form-urlencoded", R"("code":10001)"},
      {token_form("mallory", "x"), "application/x-www-form-urlencoded", R"("code":10002)"},
      {token_form("Zo%C3%AB%20%26%20Co", "p\xc3\xa4ss w\xc3\xb6rd&="),
       "application/x-www-form-urlencoded", R"("plid":17)"},
      // A name sent without encoding falls apart at its "&".
      {token_form("Zo\xc3\xab & Co", "p\xc3\xa4ss w\xc3\xb6rd&="),
       "application/x-www-form-urlencoded", R"("code":21301)"},
      {"client_id=x&" + token_form("alice", "alice-pw"), "application/x-www-form-urlencoded",
       R"("code":21301)"},
      {"client_id=0000&client_secret=" + CLIENT_SECRET, "application/x-www-form-urlencoded",
       R"("code":21322)"},
      {token_form("alice", "alice-pw"), "text/plain", R"("code":21301)"},
  };
  for (const auto& c : cases) {
    // Names the form in a failure message, since all rows share one check and the loop goes on
    // after a failed row.
    SCOPED_TRACE(c.form);
    const std::string answer = post("/v2/oauth2/token.json", c.form, c.type);
    EXPECT_NE(answer.find(c.answer_holds), std::string::npos) << answer;
  }
}

TEST_F(Site1Account, TokensAreIssuedAndRequired) {
  const std::string answer = post("/v2/oauth2/token.json", token_form("alice", "alice-pw"));
  const std::string key = R"("access_token":")";
  const auto at = answer.find(key);
  // Must stop the test here: adding the key's length to npos would wrap round, and the token would
  // be cut from the wrong place.
  ASSERT_NE(at, std::string::npos) << answer;
  // Relies on a token of exactly 32 characters. The key is 16 long, so a key found at 1 puts the
  // token at 17 to 48.
  const std::string token = answer.substr(at + key.size(), 32);
  const std::string info = "client_id=" + CLIENT_ID + "&access_token=";
  EXPECT_NE(post("/v2/users/myinfo.json", info + token).find(R"("name":"Alice A.")"),
            std::string::npos);
  EXPECT_NE(post("/v2/users/myinfo.json", info + "0123").find(R"("code":1008)"), std::string::npos);
  // The same token that was accepted above must now be refused, with the code an unknown token
  // gets.
  sim().set_value("site1_tokens_expired", "1");
  EXPECT_NE(post("/v2/users/myinfo.json", info + token).find(R"("code":1008)"), std::string::npos);
}

// Both helpers take the token as an argument, so the same listing and upload requests can be
// repeated with a valid, an unknown and an expired one.
TEST_F(Site1Account, ALoginTokenOpensTheUploadAndVideoRoutesAlike) {
  const std::string answer = post("/v2/oauth2/token.json", token_form("alice", "alice-pw"));
  const std::string key = R"("access_token":")";
  const auto at = answer.find(key);
  ASSERT_NE(at, std::string::npos) << answer;
  const std::string token = answer.substr(at + key.size(), 32);
  auto by_me = [&](const std::string& with, const std::string& state) {
    httplib::SSLClient c("127.0.0.1", sim().https_port(Peer::site1));
    c.set_ca_cert_path(ca_file().c_str());
    auto r = c.Get(("/v2/videos/by_me.json?client_id=" + CLIENT_ID + "&access_token=" + with +
                    "&state=" + state + "&orderby=published&page=1&count=30")
                       .c_str());
    return r && r->status == 200 ? r->body : "(failed)";
  };
  // The site already has this digest, so the upload commits at once.
  const std::string md5 = "781E5E245D69B566979B86E28D23F2C7";
  sim().set_value("site1_known_md5", md5);
  // Runs create and then commit, passing the upload token from the first answer to the second
  // request. The result is the commit's answer, or the create's when that holds no upload token.
  auto upload = [&](const std::string& with, const std::string& title) {
    const std::string created =
        post("/v2/uploads/create.json", "access_token=" + with + "&client_id=" + CLIENT_ID +
                                            "&title=" + title +
                                            "&tags=a&public_type=all&copyright_type=original"
                                            "&description=d&file_md5=" +
                                            md5 + "&file_name=%2Fv%2Fa.mp4&file_size=10");
    const std::string upload_key = R"("upload_token":")";
    const auto u = created.find(upload_key);
    // Handing the answer back unchanged lets the caller find the error code in it.
    if (u == std::string::npos) return created;
    // Reads up to the closing quote, so no token length is assumed: with the key at 1 and the
    // quote at 27, the length is 27 - 1 - 16 = 10.
    const std::string upload_token = created.substr(
        u + upload_key.size(), created.find('"', u + upload_key.size()) - u - upload_key.size());
    return post("/v2/uploads/commit.json", "access_token=" + with + "&client_id=" + CLIENT_ID +
                                               "&upload_token=" + upload_token);
  };
  // An empty list at the start shows that the titles found later come from the uploads made here.
  EXPECT_NE(by_me(token, "").find(R"("total":0)"), std::string::npos);
  EXPECT_NE(upload(token, "first").find(R"("video_id")"), std::string::npos);
  // What was committed is listed to its uploader, in the state the site gave it.
  EXPECT_NE(by_me(token, "normal").find(R"("title":"first")"), std::string::npos);
  // Set between the two commits: "second" takes the state "fail", while "first" must keep its own
  // and stay out of the "fail,blocked" listing.
  sim().set_value("site1_committed_state", "fail");
  EXPECT_NE(upload(token, "second").find(R"("video_id")"), std::string::npos);
  const std::string failed = by_me(token, "fail,blocked");
  EXPECT_NE(failed.find(R"("title":"second")"), std::string::npos) << failed;
  // A "(failed)" answer would pass this check too; the search for "second" before it shows that a
  // real listing came back.
  EXPECT_EQ(failed.find(R"("title":"first")"), std::string::npos) << failed;
  // Unknown and expired tokens are refused by every route.
  EXPECT_NE(by_me("0123", "").find(R"("code":1008)"), std::string::npos);
  // The upload routes answer a bad token with 1009, where the listing uses 1008.
  EXPECT_NE(upload("0123", "x").find(R"("code":1009)"), std::string::npos);
  // Comes last because it makes the token used by all the checks above invalid.
  sim().set_value("site1_tokens_expired", "1");
  EXPECT_NE(by_me(token, "").find(R"("code":1008)"), std::string::npos);
  EXPECT_NE(upload(token, "x").find(R"("code":1009)"), std::string::npos);
}

// Asks for the card with only a client_id and a user name, then follows the avatar link in it to
// check that a picture is really served there.
TEST_F(Site1Account, AuthorCardWithoutAToken) {
  const std::string card =
      post("/v2/users/show.json", "client_id=" + CLIENT_ID + "&user_name=alice");
  EXPECT_NE(card.find(R"("name":"alice")"), std::string::npos) << card;
  EXPECT_NE(card.find(R"("link":")"), std::string::npos) << card;
  const std::string key = R"("avatar_large":")";
  const auto at = card.find(key);
  ASSERT_NE(at, std::string::npos) << card;
  const std::string avatar =
      card.substr(at + key.size(), card.find('"', at + key.size()) - at - key.size());
  const std::string prefix = base_https(Peer::site1);
  // rfind() from position 0 can match only at the start, so this is a prefix test. It must hold
  // before the prefix is cut off below.
  ASSERT_EQ(avatar.rfind(prefix, 0), 0u) << avatar;
  httplib::SSLClient c("127.0.0.1", sim().https_port(Peer::site1));
  c.set_ca_cert_path(ca_file().c_str());
  // The client already has the host and port, so only the part after the prefix is requested.
  auto picture = c.Get(avatar.substr(prefix.size()).c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  // A JPEG starts with the bytes FF D8, so the body is checked as well as the declared type.
  EXPECT_EQ(picture->body.substr(0, 2), "\xff\xd8");

  // An author without a large avatar, and no such user.
  const std::string plain =
      post("/v2/users/show.json", "client_id=" + CLIENT_ID + "&user_name=bob");
  // The field must be absent altogether, not present with an empty value.
  EXPECT_EQ(plain.find("avatar_large"), std::string::npos) << plain;
  EXPECT_NE(post("/v2/users/show.json", "client_id=" + CLIENT_ID + "&user_name=nobody")
                .find(R"("code":20003)"),
            std::string::npos);
}

}  // namespace
