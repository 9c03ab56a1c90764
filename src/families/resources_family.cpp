#include <memory>

#include "families/common.h"
#include "families/families.h"

namespace tavorin::families {

bridge::CommandFamily resources_family() {
  CommandTable t;
  t["close"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
    TAVORIN_TRY(resource, take_resource(app, r, rid));
    resource.reset();  // released here, outside every table's lock
    return null_value();
  }};

  bridge::CommandFamily family;
  family.name = "resources";
  family.handler = table_handler(std::move(t));
  return family;
}

}  // namespace tavorin::families
