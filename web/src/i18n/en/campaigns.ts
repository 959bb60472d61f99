// Texts of the "campaigns" namespace.
export default {
  title: "Campaigns",
  subtitle: "Consent-safe bulk messaging with recipient previews and persistent jobs.",
  empty: "No campaigns yet",
  emptyDetail: "Create a campaign to send an approved template to your contacts.",
};
