// Texts of the "about" namespace.
export default {
  productLabel: "Local-first desktop software",
  title: "About Parlivo",
  introduction: "Parlivo is a desktop CRM and campaign workspace for managing contacts, Meta-approved WhatsApp templates, multiple accounts, reports, and scheduled occasions from one local-first application.",
  ownership: "Product ownership",
  ownershipNotice: "Parlivo is developed and owned by Tolvane. All rights reserved.",
  supportTitle: "Help and feedback",
  supportDetail: "Get assistance, read the product guide, or send feedback.",
  whatsappSupport: "WhatsApp Support",
  whatsappSupportDetail: "Chat with the Tolvane support team",
  userGuide: "User Guide",
  userGuideDetail: "Read Parlivo setup and usage guidance",
  feedback: "Feedback",
  feedbackDetail: "Share a question, suggestion, or issue",
  linkError: "The link could not be opened. Try again.",
};
