// Texts of the "consent" namespace.
export default {
  title: "Consent & suppression",
  subtitle: "Keep auditable permission history and stop unsafe sends before transport.",
  noHistory: "No consent history yet",
  historyHelp: "Consent records appear here as they are recorded.",
};
