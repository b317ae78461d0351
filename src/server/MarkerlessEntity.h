#pragma once
// The markerless list: every markerless item of every client, with its client.
#include "server/ContentEntity.h"

namespace arstage {

class MarkerlessEntity : public ContentEntity {
 public:
  // Throws ServerModelError when a build step fails, e.g. two items share a code.
  explicit MarkerlessEntity(const std::shared_ptr<JSONContent>& _jsonContent);
  static std::shared_ptr<MarkerlessEntity> Build(const std::shared_ptr<JSONContent>& _jsonContent,
                                                 std::string* _error = nullptr);

  OrderedMap<std::string, int32_t> ClientIds;  // code -> client id

  int32_t GetClient(std::string_view _code) const override;
  // Markerless lists keep their own client ids: a merge adds items, not clients.
  void Apply(const ContentEntity* /*_contentEntity*/) override {}
};

}  // namespace arstage
