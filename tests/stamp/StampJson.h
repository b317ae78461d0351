/*
 * Turns a store into an ordered JSON tree and compares two such trees. ToJson works down from the
 * store through campaigns and stamps to their content, and the record converters pass a lambda to
 * Rec, which handles null and writes the "$class" entry. A shared record is expanded at each place
 * that refers to it, so sharing does not show in the result and has to be tested on the pointers.
 * Difference walks both trees together and stops at the first mismatch. Key names and their order
 * in the lambdas are part of what is compared, so they must stay in step with the expected file.
 */
#pragma once
// The stamp store as JSON in the shape of the fixture's expected values ("$class" per
// record, fields in declaration order, maps in order), and a comparison that names
// the first difference.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "server/ServerRecords.h"
#include "stamp/StampRecords.h"

namespace arstage::StampJson {

using Json = nlohmann::ordered_json;

// An absent text becomes null while an empty one stays "", so the comparison can tell them apart.
inline Json S(const OptText& t) { return t ? Json(*t) : Json(nullptr); }

// The class name is passed in by the caller, and "$class" is inserted before the lambda runs, so
// it is the first key. Lambdas therefore need no null check of their own for the record they
// receive.
template <class T, class F>
Json Rec(const std::shared_ptr<T>& p, const char* cls, F fields) {
  // The return type turns this into a JSON null, not an empty object.
  if (!p) return nullptr;
  Json j = Json::object();
  j["$class"] = cls;
  fields(j, *p);
  return j;
}

inline Json LinkJ(const std::shared_ptr<Link>& l) {
  return Rec(l, "Link", [](Json& j, const Link& r) {
    j["Id"] = r.Id;
    j["Type"] = S(r.Type);
    j["Format"] = S(r.Format);
  });
}
inline Json FileJ(const std::shared_ptr<FileLink>& f) {
  return Rec(f, "FileLink", [](Json& j, const FileLink& r) {
    j["Link"] = LinkJ(r.Link);
    j["Checksum"] = S(r.Checksum);
    j["FileBytes"] = r.FileBytes;
    j["Extension"] = S(r.Extension);
  });
}
inline Json MatJ(const std::shared_ptr<Matrix>& m) {
  return Rec(m, "Matrix", [](Json& j, const Matrix& r) {
    j["X"] = r.X;
    j["Y"] = r.Y;
    j["Z"] = r.Z;
  });
}
inline Json ContentJ(const std::shared_ptr<ContentData>& c) {
  return Rec(c, "ContentData", [](Json& j, const ContentData& r) {
    j["ContentCode"] = S(r.ContentCode);
    j["ContentName"] = S(r.ContentName);
    j["Type"] = S(r.Type);
    j["FullScreen"] = r.FullScreen;
    j["FitContentType"] = r.FitContentType;
    j["AnchorType"] = S(r.AnchorType);
    j["StayVisible"] = r.StayVisible;
    j["LoopFlag"] = r.LoopFlag;
    j["Content"] = FileJ(r.Content);
    // Nested optional records go through Rec again, so a missing one gives null under its key and
    // the key itself stays. Leaving the key out would make the key lists differ.
    j["VideoSpecification"] = Rec(r.VideoSpecification, "SpecificVideo", [](Json& v, const SpecificVideo& s) {
      v["VideoType"] = S(s.VideoType);
      v["Mask"] = Rec(s.Mask, "Mask", [](Json& m, const Mask& k) {
        m["Color"] = MatJ(k.Color);
        // Keys repeat the field's own spelling, here and in Propability below, because Difference
        // compares them literally.
        m["Treshold"] = k.Treshold;
      });
    });
    j["Offset"] = MatJ(r.Offset);
    j["Rotation"] = MatJ(r.Rotation);
    j["Scale"] = r.Scale;
    j["CaptureDenied"] = r.CaptureDenied;
    j["Condition"] = Rec(r.Condition, "Condition", [](Json& cj, const Condition& k) {
      cj["Propability"] = k.Propability;
      cj["Profile"] = Rec(k.Profile, "Profile", [](Json& p, const Profile& q) {
        p["Sex"] = S(q.Sex);
        p["MinAge"] = q.MinAge;
        p["MaxAge"] = q.MaxAge;
        p["Area"] = S(q.Area);
        p["Platform"] = S(q.Platform);
      });
      cj["PossibleTime"] = Rec(k.PossibleTime, "PossibleTime", [](Json& p, const PossibleTime& q) {
        p["Start"] = S(q.Start);
        p["End"] = S(q.End);
        p["PossibleType"] = q.PossibleType;
      });
      cj["Location"] = Rec(k.Location, "Location", [](Json& p, const Location& q) {
        p["Lat"] = q.Lat;
        p["Lng"] = q.Lng;
        p["Radius"] = q.Radius;
      });
    });
    j["Info"] = Rec(r.Info, "Info", [](Json& i, const Info& k) {
      i["Publisher"] = S(k.Publisher);
      i["Copyright"] = S(k.Copyright);
      i["SaveFlag"] = k.SaveFlag;
      i["BlockFlag"] = k.BlockFlag;
    });
    j["Interactive"] = Rec(r.Interactive, "Interactive", [](Json& i, const Interactive& k) {
      i["EnableFlag"] = k.EnableFlag;
      i["AutoPlayFlag"] = k.AutoPlayFlag;
    });
    j["Url"] = S(r.Url);
  });
}
// An absent array gives null, an empty one gives [], and a null element keeps its place as null,
// so later indexes do not shift.
inline Json ContentsJ(const Array<ContentData>& a) {
  if (!a) return nullptr;
  Json j = Json::array();
  for (const auto& c : *a) j.push_back(ContentJ(c));
  return j;
}
inline Json InfoDataJ(const std::shared_ptr<MainInfoData>& m) {
  return Rec(m, "MainInfoData", [](Json& j, const MainInfoData& r) {
    j["Code"] = S(r.Code);
    j["TrackerCode"] = S(r.TrackerCode);
    j["Width"] = r.Width;
    j["Height"] = r.Height;
    j["Name"] = S(r.Name);
    j["Thumbnail"] = FileJ(r.Thumbnail);
    j["Usage"] = Rec(r.Usage, "Usage", [](Json& u, const Usage& k) {
      u["Start"] = S(k.Start);
      u["End"] = S(k.End);
      u["FixRandom"] = k.FixRandom;
      u["RerollTime"] = S(k.RerollTime);
      u["RerollDayWeek"] = S(k.RerollDayWeek);
    });
    j["Order"] = r.Order;
    j["HintsText"] = S(r.HintsText);
    j["ContentData"] = ContentsJ(r.ContentData);
    j["InteractiveData"] = ContentsJ(r.InteractiveData);
  });
}
inline Json CampaignJ(const std::shared_ptr<CampaignLocal>& c) {
  return Rec(c, "CampaignLocal", [](Json& j, const CampaignLocal& r) {
    j["ClientId"] = r.ClientId;
    j["Code"] = S(r.Code);
    j["IsClaimed"] = r.IsClaimed;
    j["IsDiscovered"] = r.IsDiscovered;
    j["Name"] = S(r.Name);
    j["Detail"] = S(r.Detail);
    j["CompleteMessage"] = S(r.CompleteMessage);
    j["GetRewardMessage"] = S(r.GetRewardMessage);
    j["SiteUrl"] = S(r.SiteUrl);
    j["Publisher"] = S(r.Publisher);
    j["Copyright"] = S(r.Copyright);
    j["ThumbnailType"] = S(r.ThumbnailType);
    j["StartDate"] = S(r.StartDate);
    j["EndDate"] = S(r.EndDate);
    j["RewardName"] = S(r.RewardName);
    j["CleaningFlag"] = r.CleaningFlag;
    j["TestMode"] = r.TestMode;
    j["RewardContent"] = ContentJ(r.RewardContent);
    // The same distinction for maps: no map is null, an empty map is {}.
    if (!r.StampData) {
      j["StampData"] = nullptr;
    } else {
      Json m = Json::object();
      // The ordered JSON type keeps insertion order, so the map's own order reaches the
      // comparison; a sorting type would hide a reordering.
      for (const auto& [code, s] : *r.StampData)
        m[code] = Rec(s, "StampLocal", [](Json& k, const StampLocal& t) {
          k["IsScanned"] = t.IsScanned;
          // Compared as the enum's number, so renumbering ScanType would show up as a difference.
          k["Type"] = int(t.Type);
          k["InfoData"] = InfoDataJ(t.InfoData);
        });
      j["StampData"] = m;
    }
  });
}
inline Json ToJson(const StampRallyLocal& s) {
  Json j = Json::object();
  j["$class"] = "StampRallyLocal";
  j["DeviceId"] = S(s.DeviceId);
  if (!s.CampaignData) {
    j["CampaignData"] = nullptr;
  } else {
    Json m = Json::object();
    for (const auto& [code, c] : *s.CampaignData) m[code] = CampaignJ(c);
    j["CampaignData"] = m;
  }
  return j;
}

// "" when equal; otherwise the path of the first difference. Keys starting with "$"
// other than "$class" are annotations of the expected file and are skipped; decimals
// are compared as the 32-bit floats they were stored as; object keys must match in order.
inline std::string Difference(const Json& expected, const Json& actual, const std::string& at = "$") {
  // Taken when either side is a decimal and the expected value is a number, so 1 and 1.0 are
  // equal. An expected 0.1 and a stored float, widened to about 0.10000000149, differ as doubles
  // but narrow to the same float. Two integers skip this branch and are compared exactly at the
  // end.
  if (expected.is_number_float() || (expected.is_number() && actual.is_number_float())) {
    // Without this check, reading a double from a text or null would throw instead of reporting
    // the path.
    if (!actual.is_number()) return at + ": expected a number";
    return float(expected.get<double>()) == float(actual.get<double>())
               ? ""
               : at + ": " + expected.dump() + " != " + actual.dump();
  }
  if (expected.is_object()) {
    if (!actual.is_object()) return at + ": expected an object, got " + actual.dump().substr(0, 60);
    std::vector<std::string> ek, ak;
    // An empty key is kept: indexing an empty std::string at 0 gives the null character, not "$".
    for (auto it = expected.begin(); it != expected.end(); ++it)
      if (it.key()[0] != '$' || it.key() == "$class") ek.push_back(it.key());
    // No filter on this side: an extra "$" key in the actual tree counts as a difference.
    for (auto it = actual.begin(); it != actual.end(); ++it) ak.push_back(it.key());
    // Settled before descending, so the lookups below cannot miss a key.
    if (ek != ak) return at + ": keys differ";
    for (const auto& k : ek) {
      // The path grows with each level, giving for example "$.CampaignData.CAMP1.ClientId: 7 !=
      // 8". As "$class" comes first in a record, a wrong record type is reported before its
      // fields.
      std::string d = Difference(expected.at(k), actual.at(k), at + "." + k);
      if (!d.empty()) return d;
    }
    return "";
  }
  if (expected.is_array()) {
    // Equal sizes are established first, so indexing the actual array stays in range.
    if (!actual.is_array() || actual.size() != expected.size()) return at + ": array sizes differ";
    for (size_t i = 0; i < expected.size(); ++i) {
      std::string d = Difference(expected[i], actual[i], at + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    return "";
  }
  // Texts, flags, integers and nulls end here, and so does an expected null against a record that
  // is present.
  return actual == expected ? "" : at + ": " + expected.dump() + " != " + actual.dump();
}

}  // namespace arstage::StampJson
