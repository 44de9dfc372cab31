// The directory objects of a gateway instance: the gateway (Mail-Gateway),
// the address type, the address template and the Administrator extension
// are created, tested and removed; organizations and sites are listed.
#include "setupapi/exchinst/dir_objects.h"

#include <cstdio>
#include <string>

#include "platform/win32/computer_name.h"
#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/dir_files.h"
#include "setupapi/exchinst/exchinst.h"

using namespace zel::exchinst;

namespace zel::exchinst {

// Creates, tests, removes and lists directory objects by turning typed arguments into container
// paths, common names and column/value pairs. A routine traces its name, checks its arguments,
// composes names within fixed limits and only then reaches the directory. Creation collects
// columns in DirImportLines and goes through HrCreate; tests and removals meet in HrObjectOp; the
// listings call HrDirEnumDNs. Nothing is kept between calls. Install, test and removal must
// compose the same container and common name, or the later calls will miss the object that was
// created.
std::string FileVersionText(DWORD high, DWORD low) {
  char text[17];
  // Both halves are written lowest byte first, with the low half in front. High 0x00040005 and low
  // 0x03E80001 give "0100e80305000400", which is 16 digits and fills the 17-byte buffer with its
  // NUL.
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", low & 0xFF, (low >> 8) & 0xFF,
                (low >> 16) & 0xFF, low >> 24, high & 0xFF, (high >> 8) & 0xFF, (high >> 16) & 0xFF, high >> 24);
  return text;
}

}  // namespace zel::exchinst

namespace {

// Given and not empty: an optional attribute is written only then.
bool Given(LPCSTR s) { return s != nullptr && *s != '\0'; }

// Selects between two calls that need the same container, class and common name, so that a test
// and a removal address the same object.
enum class ObjectOp { kExists, kRemove };

// Tests for or removes one object by container and common name.
HRESULT HrObjectOp(ObjectOp op, LPCSTR server, const std::string& container, const char* objectClass,
                   const std::string& commonName) {
  // The two callees take class and common name in opposite order, which is why the argument lists
  // differ.
  if (op == ObjectOp::kExists) return HrDirObjectExists(server, container.c_str(), objectClass, commonName.c_str());
  return HrDeleteObject(server, container.c_str(), commonName.c_str(), objectClass);
}

// The container "%s%s" (or "%s%s/cn=%s") of a site and the common name
// "%s:%s" of a name and a machine, each within the name buffer.
bool FTypeNames(LPCSTR site, const char* below, LPCSTR name, LPCSTR machine, std::string* container,
                std::string* commonName) {
  // Name "FAX" and machine "PC1" give the common name "FAX:PC1". The machine part lets objects for
  // the same name on different machines stand side by side in one container.
  return FJoinName(container, {site, below}) && FJoinName(commonName, {name, ":", machine});
}

// Serves the address type and the Administrator extension, which differ only in the container path
// and class passed in. The routine name is a parameter so that the trace shows the public function
// and not this helper.
HRESULT HrTypeObjectOp(ObjectOp op, const char* routine, const char* below, const char* objectClass, LPCSTR server,
                       LPCSTR site, LPCSTR name, LPCSTR machine) {
  TraceEntry(TraceLevel::kPublic, routine);
  // The name must not be empty, but an empty machine passes and leaves a common name that ends in
  // a colon.
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(name) || !FRequiredString(machine))
    EXCH_RETURN(E_INVALIDARG);
  std::string container, commonName;
  // Names that are too long stop here with E_FAIL, before a temporary file is made or the
  // directory is asked.
  if (!FTypeNames(site, below, name, machine, &container, &commonName)) EXCH_RETURN(E_FAIL);
  EXCH_RETURN(HrObjectOp(op, server, container, objectClass, commonName));
}

HRESULT HrGatewayOp(ObjectOp op, const char* routine, LPCSTR server, LPCSTR site, LPCSTR commonName) {
  TraceEntry(TraceLevel::kPublic, routine);
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(commonName)) EXCH_RETURN(E_INVALIDARG);
  std::string container;
  if (!FJoinName(&container, {site, kConnections})) EXCH_RETURN(E_FAIL);
  // The gateway's common name is used as given, with no machine added, unlike the names FTypeNames
  // builds.
  EXCH_RETURN(HrObjectOp(op, server, container, "Mail-Gateway", commonName));
}

HRESULT HrTemplateOp(ObjectOp op, const char* routine, LPCSTR server, LPCSTR site, LPCSTR commonName,
                     LPCSTR addressType, LPCSTR containerName) {
  TraceEntry(TraceLevel::kPublic, routine);
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(commonName) ||
      !FRequiredString(addressType) || !FRequiredString(containerName))
    EXCH_RETURN(E_INVALIDARG);
  std::string container;
  // Templates lie one level deeper than gateways: the container name is appended as a further
  // "/cn=" part, so the same common name can exist under several containers.
  if (!FJoinName(&container, {site, kAddressTemplates, "/cn=", containerName})) EXCH_RETURN(E_FAIL);
  EXCH_RETURN(HrObjectOp(op, server, container, "Address-Template", commonName));
}

// Imports the lines of one object under its container.
HRESULT HrCreate(LPCSTR server, const std::string& container, const DirImportLines& lines) {
  // Add drops a column that does not fit without reporting it, so this test keeps an object with
  // missing attributes from being imported.
  if (!lines.Fits()) return E_FAIL;
  return HrDirImportObject(server, container.c_str(), lines.Header(), lines.Values());
}

// The "=%s" value of a binary attribute taken from a file.
std::string FromFile(LPCSTR file) { return std::string("=") + file; }

// The address type and the Administrator extension: objects named
// "name:machine" that carry a library and its File-Version.
struct VersionedKind {
  // The initializers in the two install routines are positional, so the order of these fields must
  // not change without changing them too.
  const char* routine;
  // Path added to the site's name to reach the container. The matching test and removal calls must
  // pass the same one.
  const char* below;
  const char* objectClass;
  bool addressTypeColumn;  // the address type has its Address-Type before Common-Name
  // Column that receives the library argument; its name differs between the two classes.
  const char* libraryColumn;
};

// Builds the object for both kinds from the table entry. The display name and the name must hold
// text, while the library and the machine may be empty strings.
HRESULT HrInstallVersioned(const VersionedKind& kind, LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR name,
                           DWORD versionHigh, DWORD versionLow, LPCSTR library, LPCSTR machine) {
  TraceEntry(TraceLevel::kPublic, kind.routine);
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(displayName) || !FNonEmptyString(name) ||
      !FRequiredString(library) || !FRequiredString(machine))
    EXCH_RETURN(E_INVALIDARG);
  std::string container, commonName;
  if (!FTypeNames(site, kind.below, name, machine, &container, &commonName)) EXCH_RETURN(E_FAIL);
  DirImportLines lines;
  lines.Add("Obj-Class", kind.objectClass);
  lines.Add("Mode", "Create");
  lines.Add("Admin-Display-Name", displayName);
  // Takes the bare name, "FAX", whereas Common-Name just below takes the composed "FAX:PC1".
  if (kind.addressTypeColumn) lines.Add("Address-Type", name);
  lines.Add("Common-Name", commonName);
  lines.Add(kind.libraryColumn, library);
  lines.Add("File-Version", FileVersionText(versionHigh, versionLow));
  EXCH_RETURN(HrCreate(server, container, lines));
}

}  // namespace

HRESULT HrEnumOrganizations(LPCSTR root, LPCSTR server, LPSTR* organizations) {
  TraceEntry(TraceLevel::kPublic, "HrEnumOrganizations");
  if (!FRequiredString(root) || !FRequiredString(server) || !FOutput(organizations)) EXCH_RETURN(E_INVALIDARG);
  *organizations = nullptr;
  // The null entry ends the class list, which is passed as a bare pointer without a count.
  LPCSTR classes[] = {"Organization", nullptr};
  // The root becomes the base point of the export. When no organization is found the result is
  // S_OK with a null list, so callers must test the pointer as well as the result.
  EXCH_RETURN(HrDirEnumDNs(root, server, kExportOrganizations, classes, organizations));
}

HRESULT HrEnumSites(LPCSTR server, LPCSTR organization, LPSTR* sites) {
  TraceEntry(TraceLevel::kPublic, "HrEnumSites");
  if (!FRequiredString(server) || !FRequiredString(organization) || !FOutput(sites)) EXCH_RETURN(E_INVALIDARG);
  *sites = nullptr;
  LPCSTR classes[] = {"Organizational-Unit", nullptr};
  // The organization is the base point here, so the two names change places on the way to
  // HrDirEnumDNs, and no extra export flag is added.
  EXCH_RETURN(HrDirEnumDNs(organization, server, 0, classes, sites));
}

// Creates a gateway under the site's connections container. The names are composed and the
// computer name is read before the first column is added, so a failure in those steps leaves the
// directory untouched.
HRESULT HrInstallGateway(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR commonName, LPCSTR extensionName,
                         LPCSTR extensionDataFile, LPCSTR addressType, LPCSTR users, DWORD preserveDNs) {
  TraceEntry(TraceLevel::kPublic, "HrInstallGateway");
  // Extension name and data file may be null. The users string must be a real pointer, but an
  // empty one is accepted and simply leaves its column out.
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(displayName) ||
      !FNonEmptyString(commonName) || !FOptionalString(extensionName) || !FOptionalString(extensionDataFile) ||
      !FRequiredString(addressType) || !FRequiredString(users))
    EXCH_RETURN(E_INVALIDARG);
  std::string container, homeServer;
  if (!FJoinName(&container, {site, kConnections})) EXCH_RETURN(E_FAIL);
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // The call takes the buffer size in this variable, NUL included, and replaces it with the length
  // of the name.
  DWORD computerSize = sizeof computer;
  if (!GetComputerNameA(computer, &computerSize)) EXCH_RETURN(HrFoldLastError());
  // The home server is made from the server argument, while Computer-Name is the machine this code
  // runs on; the two can differ.
  if (!FJoinName(&homeServer, {site, kServers, "/cn=", server})) EXCH_RETURN(E_FAIL);

  DirImportLines lines;
  lines.Add("Obj-Class", "Mail-Gateway");
  lines.Add("Mode", "Create");
  lines.Add("Common-Name", commonName);
  lines.Add("Admin-Display-Name", displayName);
  lines.Add("Delivery-Mechanism", "2");
  lines.Add("Deliv-Ext-Cont-Types", "2A864886F7140501");
  // The leading "=" marks the value as a file to take the data from, so what goes into the row is
  // a path and not the bytes themselves.
  if (Given(extensionDataFile)) lines.Add("Extension-Data", FromFile(extensionDataFile));
  if (Given(extensionName)) lines.Add("Extension-Name", extensionName);
  lines.Add("Computer-Name", computer);
  lines.Add("Home-Server", homeServer);
  // Address type "FAX" gives "FAX:*;1".
  lines.Add("Routing-List", std::string(addressType) + ":*;1");
  if (Given(users)) lines.Add("Obj-Users", users);
  // Only exactly 1 turns this on; 2 or any other nonzero value is written as "0".
  lines.Add("Can-Preserve-DNs", preserveDNs == 1 ? "1" : "0");
  EXCH_RETURN(HrCreate(server, container, lines));
}

HRESULT HrRemoveGateway(LPCSTR server, LPCSTR site, LPCSTR commonName) {
  return HrGatewayOp(ObjectOp::kRemove, "HrRemoveGateway", server, site, commonName);
}

HRESULT HrGatewayExists(LPCSTR server, LPCSTR site, LPCSTR commonName) {
  return HrGatewayOp(ObjectOp::kExists, "HrGatewayExists", server, site, commonName);
}

HRESULT HrInstallAddressType(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR addressType, DWORD versionHigh,
                             DWORD versionLow, LPCSTR proxyLibrary, LPCSTR machine) {
  // The true flag adds the Address-Type column, so the type stands in the object by itself as well
  // as inside its common name.
  return HrInstallVersioned({"HrInstallAddressType", kAddressTypes, "Addr-Type", true, "Proxy-Generator-DLL"}, server,
                            site, displayName, addressType, versionHigh, versionLow, proxyLibrary, machine);
}

HRESULT HrRemoveAddressType(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine) {
  // Type and machine must be the ones given at installation, since together they form the common
  // name that is looked up.
  return HrTypeObjectOp(ObjectOp::kRemove, "HrRemoveAddressType", kAddressTypes, "Addr-Type", server, site, addressType,
                        machine);
}

HRESULT HrAddressTypeExists(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine) {
  return HrTypeObjectOp(ObjectOp::kExists, "HrAddressTypeExists", kAddressTypes, "Addr-Type", server, site, addressType,
                        machine);
}

HRESULT HrInstallAddressTemplate(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR commonName, LPCSTR syntaxFile,
                                 LPCSTR addressType, LPCSTR perMessageTable, LPCSTR perRecipientTable,
                                 LPCSTR entryTable, LPCSTR containerName, LPCSTR help16, LPCSTR help32,
                                 LPCSTR helpFileName) {
  TraceEntry(TraceLevel::kPublic, "HrInstallAddressTemplate");
  // The display name and common name must hold text. The tables per message and per recipient and
  // the help arguments may be null, but the syntax file and the entry table are required pointers
  // because their columns are written in every case.
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(displayName) ||
      !FNonEmptyString(commonName) || !FRequiredString(syntaxFile) || !FRequiredString(addressType) ||
      !FOptionalString(perMessageTable) || !FOptionalString(perRecipientTable) || !FRequiredString(entryTable) ||
      !FRequiredString(containerName) || !FOptionalString(help16) || !FOptionalString(help32) ||
      !FOptionalString(helpFileName))
    EXCH_RETURN(E_INVALIDARG);
  std::string container;
  // HrTemplateOp composes this same path for its tests and removals, so the two must change
  // together.
  if (!FJoinName(&container, {site, kAddressTemplates, "/cn=", containerName})) EXCH_RETURN(E_FAIL);
  DirImportLines lines;
  lines.Add("Obj-Class", "Address-Template");
  lines.Add("Mode", "Create");
  lines.Add("Admin-Display-Name", displayName);
  lines.Add("Common-Name", commonName);
  lines.Add("Address-Syntax", FromFile(syntaxFile));
  lines.Add("Address-Type", addressType);
  // Null and the empty string are treated alike: the column is left out of both lines, and header
  // and values stay in step.
  if (Given(perMessageTable)) lines.Add("Per-Msg-Dialog-Display-Table", FromFile(perMessageTable));
  if (Given(perRecipientTable)) lines.Add("Per-Recip-Dialog-Display-Table", FromFile(perRecipientTable));
  lines.Add("Address-Entry-Display-Table", FromFile(entryTable));
  if (Given(help16)) lines.Add("Help-Data16", FromFile(help16));
  if (Given(help32)) lines.Add("Help-Data32", FromFile(help32));
  // Written as plain text, without the "=" of the columns above, because the attribute is the
  // file's name and not its content.
  if (Given(helpFileName)) lines.Add("Help-File-Name", helpFileName);
  EXCH_RETURN(HrCreate(server, container, lines));
}

HRESULT HrRemoveAddressTemplate(LPCSTR server, LPCSTR site, LPCSTR commonName, LPCSTR addressType,
                                LPCSTR containerName) {
  return HrTemplateOp(ObjectOp::kRemove, "HrRemoveAddressTemplate", server, site, commonName, addressType,
                      containerName);
}

HRESULT HrAddressTemplateExists(LPCSTR server, LPCSTR site, LPCSTR commonName, LPCSTR addressType,
                                LPCSTR containerName) {
  return HrTemplateOp(ObjectOp::kExists, "HrAddressTemplateExists", server, site, commonName, addressType,
                      containerName);
}

HRESULT HrInstallAdminExtension(LPCSTR server, LPCSTR site, LPCSTR displayName, LPCSTR extensionName, DWORD versionHigh,
                                DWORD versionLow, LPCSTR extensionLibrary, LPCSTR machine) {
  // The false flag leaves out Address-Type; the extension's name appears only within the common
  // name.
  return HrInstallVersioned({"HrInstallAdminExtension", kAddIns, "Admin-Extension", false, "Admin-Extension-Dll"},
                            server, site, displayName, extensionName, versionHigh, versionLow, extensionLibrary,
                            machine);
}

HRESULT HrRemoveAdminExtension(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine) {
  return HrTypeObjectOp(ObjectOp::kRemove, "HrRemoveAdminExtension", kAddIns, "Admin-Extension", server, site,
                        extensionName, machine);
}

HRESULT HrAdminExtensionExists(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine) {
  // S_OK means the directory accepted a Modify row for this name and machine. A failure may also
  // come from the arguments or the temporary file, so it does not prove that the extension is
  // absent.
  return HrTypeObjectOp(ObjectOp::kExists, "HrAdminExtensionExists", kAddIns, "Admin-Extension", server, site,
                        extensionName, machine);
}
