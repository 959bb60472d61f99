// Texts of the "analytics" namespace.
export default {
  refresh: "Refresh",
  loadError: "Local analytics could not be loaded. Your canonical data was not changed.",
  loading: "Loading indexed local analytics…",
  failures: "Failed sends",
  outboundAcknowledged: "Outbound acknowledged",
};
