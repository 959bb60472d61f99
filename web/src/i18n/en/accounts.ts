// Texts of the "accounts" namespace.
export default {
  intro: "Manage local messaging account records, connection state, capabilities, recovery and diagnostics.",
  empty: "No messaging account yet",
  emptyDetail: "Add a WhatsApp Business account to start sending approved templates.",
  noActiveAccount: "No messaging account",
  switchAccount: "Switch messaging account",
  stateNotConfigured: "Not configured",
  stateConnecting: "Connecting",
  stateConnected: "Connected",
  stateDisconnected: "Disconnected",
  stateReconnecting: "Reconnecting",
  stateExpired: "Authentication expired",
  stateError: "Needs attention",
};
