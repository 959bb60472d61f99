// Texts of the "reports" namespace.
export default {
  title: "Reports",
  subtitle: "Campaign submission results, recipient outcomes, recurring runs, and Meta errors recorded locally.",
  empty: "No reports yet",
  emptyHelp: "Reports appear once a campaign has been sent.",
  accepted: "Accepted",
  failed: "Failed",
};
