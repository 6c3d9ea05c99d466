#pragma once
// The process-wide record through which the site pages and their jobs find
// the works manager: made on first use, empty until the works manager
// stores itself in it when it is built. UI thread only.
//
//   worksManagerHolder().manager = this;          // the works manager
//   if (QWorksManager* m = worksManagerHolder().manager) m->restorePage();

class QWorksManager;

struct WorksManagerHolder {
  void* reserved = nullptr;
  QWorksManager* manager = nullptr;
};

// The installed record (a fresh empty one is made when none is installed).
WorksManagerHolder& worksManagerHolder();

// Installs another record; the previous one is deleted only when it was
// owned. With null the registration is left empty until the next use.
void installWorksManagerHolder(WorksManagerHolder* holder, bool owned);
