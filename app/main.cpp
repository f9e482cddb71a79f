// The program's entry routine: one instance per user, the application object
// with its title, the main window, the message loop.
#include "Unit1.h"
#include "ado/connection.h"
#include "vcl/application.h"
#include "vcl/events.h"
#include "vcl/instanceguard.h"

int main(int argc, char* argv[]) {
  // A refused start ends here: no window, no message, exit code 0.
  const vcl::InstanceGuard guard("title");
  if (!guard.admitted()) return 0;

  vcl::Application application(argc, argv);
  // Writes reach the disk from the message loop; a failure there is shown as
  // any error that leaves a handler.
  ado::setBackgroundErrorHandler(vcl::deliverError);
  return application.start(QStringLiteral("Velmont"), [&application] { application.createForm(Form1); });
}
