#pragma once
// The per-kind lookup built from one list reply: every item by code, the list
// images by code, and the reply's two dates. MarkerEntity and MarkerlessEntity add
// the maps of their kind.
//
// Building an entity from a reply can fail (an item without a code, two markerless
// items with one code, a stamp-rally entry with campaigns but no link...): the
// static Build functions of the subclasses then give an Error of kind Decode and no
// entity, and the whole reply is to be dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"
#include "server/OrderedMap.h"
#include "server/ServerRecords.h"

namespace arstage {

class ContentEntity {
 public:
  explicit ContentEntity(const std::shared_ptr<JSONContent>& _jsonContent);
  virtual ~ContentEntity() = default;

  // Keyed by the codes inside the records (see SharedText.h).
  OrderedMap<SharedText, std::shared_ptr<MainInfoData>> m_InfoDatas;
  OrderedMap<SharedText, std::shared_ptr<FileLink>> m_FileLinkDatas;
  OptText UpdateDate;  // the reply's CmsLastUpdate
  OptText ServerDate;  // the reply's ServerDatetime

  // Copies the subclass's own maps of another entity into this one.
  virtual void Apply(const ContentEntity* _data) = 0;
  // Client id of a code; 0 when the code is not present.
  virtual int32_t GetClient(std::string_view _code) const = 0;

  // The item of a code; a code that is not present throws std::out_of_range
  // (check ContainsKey first).
  const std::shared_ptr<MainInfoData>& operator[](std::string_view _key) const;
  // The content of a code whose file id is _id: null when the code is not present,
  // has no contents, or none of them has that id.
  std::shared_ptr<ContentData> operator()(std::string_view _key, int32_t _id) const;
  // The list image of a code; a code without one throws std::out_of_range.
  const std::shared_ptr<FileLink>& GetThumbnail(std::string_view _key) const;

  bool ContainsKey(std::string_view _key) const { return m_InfoDatas.Contains(_key); }
  size_t Count(const std::function<bool(const std::shared_ptr<MainInfoData>&)>& _predicated) const;
  // Every item, in map (first insertion) order.
  std::vector<std::shared_ptr<MainInfoData>> Values() const;

  void AddInfoData(std::string _key, std::shared_ptr<MainInfoData> _value);
  void AddFileLink(std::string _key, std::shared_ptr<FileLink> _value);

  // Lays another entity over this one: its subclass maps (Apply), then its items
  // and list images replace or join ours, then its dates become ours. Nothing is
  // removed. A null argument does nothing.
  void Merge(const ContentEntity* _contentEntity);
  void Merge(const std::shared_ptr<ContentEntity>& _contentEntity) { Merge(_contentEntity.get()); }

 protected:
  // The entity of a reply, filled by the subclass's Fill; what names the list in an error.
  template <class E>
  static Result<std::shared_ptr<E>> Build(const std::shared_ptr<JSONContent>& reply, const char* what) {
    std::shared_ptr<E> entity(new E(reply));
    if (reply) {
      if (Status s = entity->Fill(*reply); !s) return std::move(s).take_error().Context(what);
    }
    return entity;
  }
};

}  // namespace arstage
