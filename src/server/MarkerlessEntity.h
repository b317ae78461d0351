#pragma once
// The markerless list: every markerless item of every client, with its client.
#include "server/ContentEntity.h"

namespace arstage {

class MarkerlessEntity : public ContentEntity {
 public:
  // The lookup of a reply (a null reply gives an empty one); a failing build step,
  // such as two items with one code, gives a Decode error naming it.
  static Result<std::shared_ptr<MarkerlessEntity>> Build(const std::shared_ptr<JSONContent>& _jsonContent);

  OrderedMap<SharedText, int32_t> ClientIds;  // code -> client id, keyed by the codes inside the records

  int32_t GetClient(std::string_view _code) const override;
  // Markerless lists keep their own client ids: a merge adds items, not clients.
  void Apply(const ContentEntity* /*_contentEntity*/) override {}

 private:
  friend class ContentEntity;
  explicit MarkerlessEntity(const std::shared_ptr<JSONContent>& _jsonContent) : ContentEntity(_jsonContent) {}
  Status Fill(const JSONContent& reply);
};

}  // namespace arstage
