// Texts of the "audit" namespace.
export default {
  title: "Audit trail",
  subtitle: "Review and export redacted security and business events stored on this computer.",
};
