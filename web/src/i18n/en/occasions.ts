// Texts of the "occasions" namespace.
export default {
  title: "Occasions",
  subtitle: "Schedule personal WhatsApp messages for birthdays, anniversaries, and your own date variables.",
  empty: "No occasions yet",
  emptyHelp: "Create an occasion to greet contacts on their special dates.",
};
