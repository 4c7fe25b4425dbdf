/*
 * Converts between the plugin's options message and the app core's options record, and builds the
 * app description sent back to the script side. Creating copies the four required texts and each
 * optional field the request carries. Describing goes the other way and turns an empty core text
 * into an absent field, so what is sent back can differ from what was sent.
 */
#include "nimbus_core_plugin/options_mapping.h"

#include <string_view>

#include "messaging/encodable_value.h"

namespace nimbus_core_windows {

nimbus::AppOptions AppOptionsFromRequest(const CoreNimbusOptions& request) {
  nimbus::AppOptions options;
  options.set_api_key(request.api_key().c_str());
  options.set_app_id(request.app_id().c_str());
  options.set_messaging_sender_id(request.messaging_sender_id().c_str());
  options.set_project_id(request.project_id().c_str());
  // A null pointer means the request left the field absent, so the core's value for it is not set.
  if (const std::string* url = request.database_url()) {
    options.set_database_url(url->c_str());
  }
  if (const std::string* bucket = request.storage_bucket()) {
    options.set_storage_bucket(bucket->c_str());
  }
  if (const std::string* tracking_id = request.tracking_id()) {
    options.set_analytics_tracking_id(tracking_id->c_str());
  }
  return options;
}

CoreNimbusOptions DescribeOptions(const nimbus::AppOptions& options) {
  CoreNimbusOptions described(options.api_key(), options.app_id(),
                              options.messaging_sender_id(),
                              options.project_id());
  // The app core keeps no "absent": an empty text is the closest it has.
  const std::string_view database_url = options.database_url();
  if (!database_url.empty()) described.set_database_url(database_url);
  const std::string_view storage_bucket = options.storage_bucket();
  // For example, a request with storage_bucket "" creates an app whose bucket is "", and that app
  // is described with no storage_bucket at all.
  if (!storage_bucket.empty()) described.set_storage_bucket(storage_bucket);
  return described;
}

CoreInitializeResponse DescribeApp(const nimbus::App& app) {
  return CoreInitializeResponse(app.name(), DescribeOptions(app.options()),
                                vireo::EncodableMap());
}

}  // namespace nimbus_core_windows
