#include "desktop/credential_store.h"

namespace vl::desktop {

namespace {
class UnavailableStore : public CredentialStore {
 public:
  Result<std::string, CredentialError> read(std::string_view, std::string_view) override { return fail(unavailable()); }
  Result<void, CredentialError> write(std::string_view, std::string_view, std::string_view) override {
    return fail(unavailable());
  }
  Result<void, CredentialError> prepare_write(std::string_view, std::string_view) override {
    return fail(unavailable());
  }
  Result<void, CredentialError> remove(std::string_view, std::string_view) override { return fail(unavailable()); }

 private:
  // One shared source for the error, so its kind and text stay identical across read, write,
  // prepare_write and remove.
  static CredentialError unavailable() {
    return CredentialError{CredentialError::Kind::Unavailable, "no credential store on this application"};
  }
};
}  // namespace

std::unique_ptr<CredentialStore> make_unavailable_credential_store() { return std::make_unique<UnavailableStore>(); }

}  // namespace vl::desktop
