// Texts of the "common" namespace.
export default {
  all: "All",
  save: "Save",
  saving: "Saving…",
  cancel: "Cancel",
  close: "Close",
  open: "Open",
  status: "Status",
  loading: "Loading local workspace…",
  retry: "Retry",
  more: "More",
  notifications: "Notifications",
  connected: "Connected",
  notConfigured: "Not configured",
  viewAll: "View all",
  records: "records",
};
