// Texts of the "campaigns" namespace.
export default {
  title: "Campaigns",
  subtitle: "Consent-safe bulk messaging with recipient previews and persistent jobs.",
  empty: "No campaigns yet",
  emptyDetail: "Create a campaign to send an approved template to your contacts.",
  variableFormat: "Variable type",
  variableFormatHelp: "Choose the same variable format used when the template was submitted to Meta.",
  attachment: "Reusable attachment",
  noAttachment: "No attachment",
  metaTemplateAttachmentHelp: "Select the exact image, video, or document header media used by the approved template.",
  metaTemplateParametersHelp: "Each approved Meta variable must map to a CRM value or fixed text. Number variables use position; Name variables send their lowercase parameter name.",
  addVariable: "Add variable",
  richText: "WhatsApp text formatting",
  templateVariable: "Template variable",
  valueSource: "CRM field",
};
