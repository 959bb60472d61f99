import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppProvider } from './app/AppProvider';
import { ContactSyncLoop } from './app/ContactSyncLoop';
import { PageSwitch } from './app/PageSwitch';
import { AppFrame } from './frame/AppFrame';
import './styles/index.css';


function AppRoot() {
  return (
    <>
      <AppFrame>
        <PageSwitch />
      </AppFrame>
      <ContactSyncLoop />
    </>
  );
}

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Parlivo root element is missing');

createRoot(rootElement).render(
  <StrictMode>
    <AppProvider>
      <AppRoot />
    </AppProvider>
  </StrictMode>,
);
