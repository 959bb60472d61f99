// Texts of the "nav" namespace.
export default {
  dashboard: "Dashboard",
  crm: "CRM",
  waAccounts: "Accounts",
  contacts: "Contacts",
  tags: "Tags",
  marketing: "Marketing",
  campaigns: "Campaigns",
  occasions: "Occasions",
  reports: "Reports",
  consent: "Consent & Suppression",
  templates: "Templates",
  tools: "Tools",
  settings: "Settings",
  primaryNavigation: "Primary navigation",
  mobileNavigation: "Compact navigation",
  closeMenu: "Close menu",
};
